// A stand-in for the X11 client library that has the first three entry points the "x11" session looks
// up and lacks "XGetImage", so its start must stop there and name it.
extern "C" {
__attribute__((visibility("default"))) int XInitThreads() { return 1; }
__attribute__((visibility("default"))) void* XOpenDisplay(const char*) { return nullptr; }
__attribute__((visibility("default"))) int XCloseDisplay(void*) { return 0; }
}
