; A busy-polling mode 13h program for the window benchmark's comparison with
; DOSBox: a grey picture (pixel = column + row through 64 greys), faded to
; half over 32 refreshes, then the keyboard polled in a busy loop until a
; key; back to the text mode and out. nasm -f bin -o GREY13.COM grey13.asm
        org 100h
start:  mov ax, 0013h
        int 10h
        mov byte [level], 63
        call palette
        mov ax, 0A000h
        mov es, ax
        xor di, di
        xor bx, bx              ; row
.row:   xor cx, cx              ; column
.col:   mov al, cl
        add al, bl
        stosb
        inc cx
        cmp cx, 320
        jne .col
        inc bx
        cmp bx, 200
        jne .row
.fade:  call vsync
        dec byte [level]
        call palette
        cmp byte [level], 31
        jne .fade
.poll:  mov ah, 01h             ; a key waiting?
        int 16h
        jz .poll
        mov ah, 00h
        int 16h
        mov ax, 0003h
        int 10h
        mov ax, 4C00h
        int 21h

; Register i = grey (i / 4) * level / 63.
palette:
        mov dx, 3C8h
        xor al, al
        out dx, al
        inc dx
        xor cx, cx
.next:  mov al, cl
        shr al, 2
        mul byte [level]
        mov bl, 63
        div bl
        out dx, al
        out dx, al
        out dx, al
        inc cx
        cmp cx, 256
        jne .next
        ret

; Waits for the start of the next vertical retrace.
vsync:  mov dx, 3DAh
.out:   in al, dx
        test al, 8
        jnz .out
.in:    in al, dx
        test al, 8
        jz .in
        ret

level:  db 0
