#pragma once

// What the web process extension sends to the main web view whenever the keyboard focus enters
// or leaves an editable field of its page: a user message of this name with one boolean, true
// while a field has the focus.
namespace EditableFocusMessage {

constexpr char kName[] = "cordovaNative.editableFocus";
constexpr char kParameterType[] = "b";

}  // namespace EditableFocusMessage

// What takes typing, judged alike in the main view (by the web extension) and in the in-app
// window: a script function of `report` that reports each focus change, editable or not, and
// returns its rule.
inline constexpr char kEditableFocusListener[] = R"JS((function (report) {
  var notText = ['button', 'checkbox', 'radio', 'submit', 'reset', 'file', 'image', 'range',
                 'color', 'hidden'];
  function editable(element) {
    if (!element || !element.tagName) return false;
    if (element.isContentEditable || element.tagName === 'TEXTAREA') return true;
    return element.tagName === 'INPUT' && notText.indexOf(String(element.type).toLowerCase()) < 0;
  }
  window.addEventListener('focusin', function (event) {
    if (event.isTrusted) report(editable(event.target));
  }, true);
  window.addEventListener('focusout', function (event) {
    if (event.isTrusted) report(false);
  }, true);
  return editable;
}))JS";
