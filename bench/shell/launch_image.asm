; The game of launch_bench whose first picture is an image: the demo's
; pictures, music and movie stay beside it, but its script shows the
; demo's background at once (no transition, no movie), holds it for a moment
; and ends.
.stamp 0x20250102
.start main

main:
    sp_set_ex(0, 0xFFFF, 0xFFFF, 0, file("BG"))
    run(0, 0, 0)
    mov r2, 0
    mov r4, 30
hold:
    run(0, 0, 0)
    add r2, 1
    mov r3, r2
    lt r3, r4
    jz done, r3
    jmp hold
done:
    end
