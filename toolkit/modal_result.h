#pragma once
// The outcome of a modal window or message dialog: which button closed it. The values are those
// a window stores as its result (QDialog::done(int(result))); None means the window is still open
// or was closed without a result.
namespace korvan::toolkit {

enum class ModalResult : int {
    None = 0,
    Ok = 1,
    Cancel = 2,
    Abort = 3,
    Retry = 4,
    Ignore = 5,
    Yes = 6,
    No = 7,
    All = 8,
    NoToAll = 9,
    YesToAll = 10,
};

} // namespace korvan::toolkit
