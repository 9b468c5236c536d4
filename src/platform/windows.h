// What the base library and the engine include in place of the Windows
// headers: our own declarations of the kernel, multimedia-timer, COM,
// registry and message-box interfaces they call (the window, Direct3D, input
// and sound interfaces have headers of their own).
#pragma once

#include "platform/command_line.h"
#include "platform/kernel_com.h"
#include "platform/kernel_critical_section.h"
#include "platform/kernel_files.h"
#include "platform/kernel_handles.h"
#include "platform/kernel_last_error.h"
#include "platform/kernel_locale.h"
#include "platform/kernel_memory.h"
#include "platform/kernel_mm_timer.h"
#include "platform/kernel_module.h"
#include "platform/kernel_sync.h"
#include "platform/kernel_threads.h"
#include "platform/kernel_time.h"
#include "platform/message_box.h"
#include "platform/platform_folders.h"
#include "platform/registry.h"
#include "platform/win_types.h"
