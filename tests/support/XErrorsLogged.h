#pragma once

namespace wendloft::test
{
// Windows made by a test program meet the X errors a bare test display gives (atoms no window
// manager made): the program logs them through JUCE's handler and goes on, while Xlib's own
// handler would end the test program. This installs a handler that notes them instead, like
// the program's; the destructor puts the previous one back.
class XErrorsLogged
{
public:
    XErrorsLogged();
    ~XErrorsLogged();
    XErrorsLogged(const XErrorsLogged&) = delete;
    XErrorsLogged& operator=(const XErrorsLogged&) = delete;

private:
    void* previous = nullptr;
};
} // namespace wendloft::test
