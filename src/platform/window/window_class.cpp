// Window classes.
#include <string>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/window/window.h"
#include "platform/window/window_class_table.h"
#include "platform/window/window_host.h"

namespace {

// Keeps the registered window classes in one vector, each with its own copy of the name and an
// atom. Both registration calls meet in RegisterClassExA, which checks the record and refuses a
// name that WINDOW_findClass already knows. Lookups hand out pointers into the vector, so a
// pointer must not be kept across a registration, removal or reset.
std::vector<WindowClass>& classes() {
    static std::vector<WindowClass> list;
    return list;
}

// Goes on counting after WNDHOST_resetClasses, so a reset does not start the atoms again.
ATOM g_nextAtom = 0xC000;

}  // namespace

const WindowClass* WINDOW_findClass(LPCSTR name) {
    if (!name) return nullptr;
    const uintptr_t value = reinterpret_cast<uintptr_t>(name);
    for (const WindowClass& c : classes()) {
        // A class may be named by its atom in the low word of the pointer.
        if (value < 0x10000 ? c.atom == value : PLATFORM_equalsIgnoringCase(c.name.c_str(), name)) return &c;
    }
    return nullptr;
}

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
    // The test against 0x10000 comes before the name is read, since a value that small is an atom
    // and not an address.
    if (!windowClass || windowClass->cbSize != sizeof(WNDCLASSEXA) || !windowClass->lpfnWndProc ||
        !windowClass->lpszClassName || reinterpret_cast<uintptr_t>(windowClass->lpszClassName) < 0x10000 ||
        !*windowClass->lpszClassName || windowClass->cbWndExtra < 0 || windowClass->cbClsExtra < 0) {
        return 0;
    }
    if (WINDOW_findClass(windowClass->lpszClassName)) return 0;
    WindowClass c;
    c.name = windowClass->lpszClassName;
    c.description = *windowClass;
    c.description.lpszClassName = nullptr;  // the name lives in `name`
    c.description.lpszMenuName = nullptr;
    c.atom = g_nextAtom++;
    classes().push_back(c);
    return c.atom;
}

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
    if (!windowClass) return 0;
    WNDCLASSEXA ex{};
    ex.cbSize = sizeof(ex);
    ex.style = windowClass->style;
    ex.lpfnWndProc = windowClass->lpfnWndProc;
    ex.cbClsExtra = windowClass->cbClsExtra;
    ex.cbWndExtra = windowClass->cbWndExtra;
    ex.hInstance = windowClass->hInstance;
    ex.hIcon = windowClass->hIcon;
    ex.hCursor = windowClass->hCursor;
    ex.hbrBackground = windowClass->hbrBackground;
    ex.lpszMenuName = windowClass->lpszMenuName;
    ex.lpszClassName = windowClass->lpszClassName;
    return RegisterClassExA(&ex);
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    const WindowClass* c = WINDOW_findClass(className);
    if (!c || WINDOW_classInUse(c->name)) return FALSE;
    auto& list = classes();
    // The distance from the start of the vector is the index: the third class gives 2.
    list.erase(list.begin() + (c - list.data()));
    return TRUE;
}

void WNDHOST_resetClasses() {
    classes().clear();
}
