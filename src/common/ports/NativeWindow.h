#pragma once

// A top-level window of the platform (a GtkWindow on Linux), opaque to the platform-free host:
// it only hands the handle back to the platform.
struct NativeWindow;
