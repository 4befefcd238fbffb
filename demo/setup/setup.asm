; The demo disk's set-up program: a DOS .COM image installed as
; BIN\SETUP.EXE (DOS goes by the contents, not the name). It stands in for
; the boards' set-up: it says that it runs, reads the installed driver
; configuration ..\DRV\BOARD.CFG and writes SETUP.LOG beside itself, so that
; one can see afterwards that it ran under DOS and found the installed files.
; Only int 21h is used. Exit code 0, or 1 when BOARD.CFG cannot be read or
; SETUP.LOG cannot be written.
; nasm -f bin -o SETUP.EXE setup.asm

        cpu 8086
        org 100h

start:
        cld
        mov dx, banner
        mov ah, 09h
        int 21h

        ; BOARD.CFG's size: read it through to the end, adding up the counts
        ; (a 32-bit sum in size_hi:size_lo, so any size is told right).
        mov byte [exit_code], 1
        mov dx, cfg_name
        mov ax, 3D00h                   ; open for reading
        int 21h
        jc no_cfg
        mov bx, ax
read_more:
        mov dx, buffer
        mov cx, buffer_size
        mov ah, 3Fh
        int 21h
        jc read_failed
        or ax, ax
        jz read_done
        add [size_lo], ax
        adc word [size_hi], 0
        jmp read_more
read_failed:
        mov ah, 3Eh
        int 21h
        jmp no_cfg
read_done:
        mov ah, 3Eh
        int 21h
        mov byte [exit_code], 0

        ; "... BOARD.CFG: N bytes" in decimal, digits made from the right.
        mov di, number_end
        mov si, [size_lo]
        mov bp, [size_hi]
next_digit:
        mov cx, 10
        xor dx, dx
        mov ax, bp                      ; high word first, its remainder
        div cx                          ; carried into the low word
        mov bp, ax
        mov ax, si
        div cx
        mov si, ax
        add dl, '0'
        dec di
        mov [di], dl
        mov ax, si
        or ax, bp
        jnz next_digit
        ; the log line: the fixed start, the digits, the fixed end
        mov si, di
        mov di, log_number
copy_digits:
        cmp si, number_end
        je digits_done
        movsb
        jmp copy_digits
digits_done:
        mov si, bytes_text
copy_tail:
        lodsb
        stosb
        cmp al, 10
        jne copy_tail
        mov [log_length], di
        jmp write_log

no_cfg:
        mov dx, no_cfg_text
        mov ah, 09h
        int 21h
        mov si, no_cfg_log
        mov di, log_number
        jmp copy_tail

write_log:
        mov dx, log_name
        mov cx, 0                       ; plain file attributes
        mov ah, 3Ch                     ; create or truncate
        int 21h
        jc no_log
        mov bx, ax
        mov dx, log_text
        mov cx, [log_length]
        sub cx, log_text
        mov ah, 40h
        int 21h
        jc log_failed
        cmp ax, cx                      ; a short count: the disk is full
        jne log_failed
        mov ah, 3Eh
        int 21h
        jc no_log
        mov dx, done_text
        mov ah, 09h
        int 21h
        jmp finish
log_failed:
        mov ah, 3Eh
        int 21h
no_log:
        mov dx, no_log_text
        mov ah, 09h
        int 21h
        mov byte [exit_code], 1

finish:
        mov al, [exit_code]
        mov ah, 4Ch
        int 21h

banner      db "SETUP (demo): board and driver set-up running under DOS", 13, 10, "$"
done_text   db "SETUP (demo): wrote SETUP.LOG", 13, 10, "$"
no_cfg_text db "SETUP (demo): cannot read ..\DRV\BOARD.CFG", 13, 10, "$"
no_log_text db "SETUP (demo): cannot write SETUP.LOG", 13, 10, "$"
cfg_name    db "..\DRV\BOARD.CFG", 0
log_name    db "SETUP.LOG", 0
bytes_text  db " bytes", 13, 10
no_cfg_log  db "not readable", 13, 10

size_lo     dw 0
size_hi     dw 0
exit_code   db 0
log_length  dw 0
log_text    db "SETUP (demo) ran under DOS; ..\DRV\BOARD.CFG: "
log_number  times 32 db 0

; Room after the program, not in the file (DOS gives a .COM its whole
; segment); only written before it is read.
        section .bss
number      resb 10
number_end:
buffer_size equ 512
buffer      resb buffer_size
