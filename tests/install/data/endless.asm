; A SETUP.EXE that never ends: it waits for nothing, for ever.
        org 100h
forever: jmp forever
