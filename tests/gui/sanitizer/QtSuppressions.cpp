// Qt is not built with ThreadSanitizer: its own waits (futexes) are invisible to it, so what it reports
// from inside the Qt libraries (the QtTest watchdog, thread start and stop) is noise. Our code stays checked.
extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n"
           "called_from_lib:libQt6Test.so.6\n";
}
