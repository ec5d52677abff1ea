// A debug-server plug-in library for the plug-in manager's tests: it has the
// debug-server entry and no factory entry, so the manager reaches its factories only
// through the debug server.

extern "C" __attribute__((visibility("default"))) void quentaInitPlugin() {}
