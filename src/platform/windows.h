// What the base library and the engine include in place of the Windows
// headers: our own declarations of the kernel, multimedia-timer, COM,
// registry and message-box interfaces they call (the window, Direct3D, input
// and sound interfaces have headers of their own).
#pragma once

#include "platform/command_line.h"
#include "platform/kernel/com.h"
#include "platform/kernel/critical_section.h"
#include "platform/kernel/files.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/locale.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/message_box.h"
#include "platform/kernel/mm_timer.h"
#include "platform/kernel/module.h"
#include "platform/kernel/platform_folders.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/threads.h"
#include "platform/kernel/time.h"
#include "platform/win_types.h"
