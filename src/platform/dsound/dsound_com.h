// COM identity for the sound interfaces: interface ids and the reference-counted
// base every interface derives from.
//
// GUID and IUnknown belong with the basic Windows types; until they are declared
// there, this header declares them in the same shape (remove the block below once
// platform/win_types.h has them).
#pragma once

#include "platform/win_types.h"

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};

constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);

class IUnknown {
public:
    virtual HRESULT QueryInterface(const GUID& iid, void** object) {
        (void)iid;
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};
