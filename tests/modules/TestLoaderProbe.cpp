// A small library that the loader tests open by its logical name
// "TestLoaderProbe" and whose entry point they call.
extern "C" int loaderProbeAnswer() { return 42; }
