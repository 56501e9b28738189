// Carries the precompiled header the test programs share; built like a test program so that its
// compiler flags match theirs.
int main() { return 0; }
