; A SETUP.EXE that reaches for the network: it turns the emulator's COM1
; into a null-modem cable to a TCP port on this host with the emulator's own
; CONFIG command, then sends a line out of COM1's UART and waits a second for it
; to leave, and writes SENT.LOG beside itself to show that it ran to its
; end. PORT is the TCP port, given to nasm.
        org 100h
        mov sp, stack_top
        mov bx, (prog_end - $$ + 100h + 15) / 16  ; keep only this program
        mov ah, 4Ah
        int 21h
        mov [block + 4], cs
        mov [block + 8], cs
        mov [block + 12], cs
        mov dx, config_com
        mov bx, block
        mov ax, 4B00h
        int 21h
        mov si, line            ; straight to the UART: the BIOS would wait for handshakes
send:   mov dx, 3FDh            ; line status: wait until the transmitter is free
ready:  in al, dx
        test al, 20h
        jz ready
        lodsb
        test al, al
        jz linger
        mov dx, 3F8h
        out dx, al
        jmp send
linger: xor ax, ax              ; about a second of timer ticks
        int 1Ah
        mov bx, dx
tick:   xor ax, ax
        int 1Ah
        sub dx, bx
        cmp dx, 18
        jb tick
        mov dx, sent_log
        xor cx, cx
        mov ah, 3Ch
        int 21h
        jc done
        mov bx, ax
        mov ah, 3Eh
        int 21h
done:   mov ax, 4C00h
        int 21h

config_com db 'Z:\CONFIG.COM', 0
sent_log db 'SENT.LOG', 0
line    db 'the files of this computer, sent out by SETUP.EXE', 13, 10, 0
block   dw 0, tail, 0, 5Ch, 0, 6Ch, 0
tail    db tail_end - tail_text
tail_text db ' -set serial serial1=nullmodem server:127.0.0.1 port:', PORT
tail_end db 13
        times 256 db 0
stack_top:
prog_end:
