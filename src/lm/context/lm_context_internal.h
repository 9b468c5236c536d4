// Shared by the context and render-list sources: the flags word is read by a claiming thread
// while the main thread changes other bits of it, so every access is atomic.
#pragma once

#include "lm/context/lm_context.h"

#include <atomic>

namespace lmcontext {

inline uint32_t flags(const LM_Context* context) {
    return std::atomic_ref<uint32_t>(const_cast<LM_Context*>(context)->flags).load(std::memory_order_acquire);
}

inline void setFlags(LM_Context* context, uint32_t bits) {
    std::atomic_ref<uint32_t>(context->flags).fetch_or(bits, std::memory_order_acq_rel);
}

inline void clearFlags(LM_Context* context, uint32_t bits) {
    std::atomic_ref<uint32_t>(context->flags).fetch_and(~bits, std::memory_order_acq_rel);
}

inline uint32_t ownerThread(const LM_Context* context) {
    return std::atomic_ref<uint32_t>(const_cast<LM_Context*>(context)->ownerThread).load(std::memory_order_acquire);
}

inline void setOwnerThread(LM_Context* context, uint32_t thread) {
    std::atomic_ref<uint32_t>(context->ownerThread).store(thread, std::memory_order_release);
}

}  // namespace lmcontext
