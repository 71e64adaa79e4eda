// Returns 0 and neither reads nor changes any state.
int hubservices_placeholder() { return 0; }
