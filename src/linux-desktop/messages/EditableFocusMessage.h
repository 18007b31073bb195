#pragma once

// What the web process extension sends to the main web view whenever the keyboard focus enters
// or leaves an editable field of its page: a user message of this name with one boolean, true
// while a field has the focus.
namespace EditableFocusMessage {

constexpr char kName[] = "cordovaNative.editableFocus";
constexpr char kParameterType[] = "b";

}  // namespace EditableFocusMessage
