#pragma once

#include <memory>

#include <glib-object.h>

// A reference of its own to a GObject (GStreamer's and WebKit's objects are GObjects), dropped
// with its owner. It takes over a reference the caller was given (transfer full); `retainObject`
// adds one to an object the caller only borrows (transfer none).
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// A floating widget stays floating: the container it goes into still takes that reference.
template <typename T>
GObjectPtr<T> retainObject(T* borrowed) {
    return GObjectPtr<T>(static_cast<T*>(g_object_ref(borrowed)));
}

// Takes over a new object's floating reference (transfer floating); null stays null.
template <typename T>
GObjectPtr<T> sinkObject(T* floating) {
    return GObjectPtr<T>(floating ? static_cast<T*>(g_object_ref_sink(floating)) : nullptr);
}
