/* The trial load's program (dll/trial_load). The system layer runs it with
 * the dynamic loader's list mode on and the libraries of a load preloaded
 * (library.cpp): the loader then looks for and maps every object of that
 * load as the game's own load would, from this folder (its run path is the
 * game's "dll" folder, as the system layer's is), relocates nothing and ends
 * without running the program. This body never runs then; run by hand it
 * does nothing. */
int main(void) { return 0; }
