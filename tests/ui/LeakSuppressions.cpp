// Fontconfig keeps its caches for the life of the process; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n";
}

// Qt, GLib (Qt's event dispatcher) and libdbus are not built for ThreadSanitizer: what their own
// threads (image conversion, the bus thread) do among themselves is not seen whole, and only our
// code is judged here.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6DBus.so.6\n"
           "race:libQt6Core.so.6\n"
           "race:libQt6Gui.so.6\n"
           "race:libQt6Widgets.so.6\n"
           "race:libQt6DBus.so.6\n"
           "race:libQt6Network.so.6\n"
           "called_from_lib:libdbus-1.so.3\n"
           "race:libdbus-1.so.3\n"
           "deadlock:libdbus-1.so.3\n"
           "called_from_lib:libglib-2.0.so.0\n"
           "race:libglib-2.0.so.0\n";
}

// The bus tests start a private dbus-daemon: the child only execs, so a fork from a process
// with threads is safe here.
extern "C" const char* __tsan_default_options() {
    return "die_after_fork=0";
}
