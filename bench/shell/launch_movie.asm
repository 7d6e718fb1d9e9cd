; The game of launch_bench that times movie_play to the movie's first
; picture: the demo's data with this script, which shows nothing for a
; second and a half (long enough for the movie libraries, loaded ahead, to
; be in), writes "mark.ini" (launch_bench's mark) and plays the demo's
; opening movie.
.stamp 0x20250103
.start main

main:
    mov r2, 0
    mov r4, 90
hold:
    run(0, 0, 0)
    add r2, 1
    mov r3, r2
    lt r3, r4
    jz play, r3
    jmp hold
play:
    write_private_profile_int(file("mark.ini"), 1, "Mark", "Bench")
    movie_play(0, file("OPENING"))
    end
