// The registered window classes, for the window code only.
#pragma once

#include <string>

#include "platform/window/window_types.h"

struct WindowClass {
    std::string name;
    WNDCLASSEXA description;
    ATOM atom;
};

// The class of that name (without case) or atom, or null.
const WindowClass* WINDOW_findClass(LPCSTR name);

// Whether a live window was made from the class.
bool WINDOW_classInUse(const std::string& className);
