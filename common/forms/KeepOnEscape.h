#pragma once
// Windows that a stray Escape does not close. A dialog closes on an Escape that none
// of its controls took (QDialog's reject()). A window that this would rob of its work
// (a running exchange, monitoring, read, export, test or terminal session) or of the
// user's choices not yet saved calls keepOnEscape(this) when it is built; its way out
// is then its own button or its close box, which work as before.
//
// Escape that a control takes for itself (a date picker's open calendar, a combo
// box's open list, a grid's in-place editor) is used there and never reaches the
// window; message boxes and dialogs shown over the window are windows of their own
// and still close on Escape.
class QWidget;

namespace fk {

void keepOnEscape(QWidget *window);

} // namespace fk
