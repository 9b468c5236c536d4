// Banks: loading, finding and freeing the ".wsb" / ".wwb" pairs. Files are read
// and validated outside the sound lock; the lock is taken to claim a slot, to
// publish a wave bank and to stop what plays from a bank being freed.
#include <cstring>

#include "base/sound/state.h"
#include "base/text/name_hash.h"
#include "base/text/string_format.h"

namespace {

// Shared by loadBank, which owns the error buffer, and readWaveBank, which gets only a pointer and
// formats with this size. A buffer passed there must hold at least this many bytes.
constexpr size_t kErrorSize = 160;

// Returns a pointer into name, just past the last slash or backslash: "sound/amb\wind" gives
// "wind", and a name without a separator comes back whole. The result lives only as long as name
// does.
const char* baseName(const char* name) {
    const char* base = name;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') base = p + 1;
    }
    return base;
}

uint32_t hashName(const char* name) {
    return NAMETABLE_hashString(name, static_cast<uint32_t>(std::strlen(name)), 0, 0);
}

void report(const char* bankName, const char* file, const char* reason) {
    char text[320];
    STRING_snprintf(text, sizeof text, "bank \"%s\" refused: %s: %s", bankName, file, reason);
    SOUNDSVC_report(text);
}

}  // namespace

// On failure the outputs stay null and 0. On success the caller owns the block and gives it back
// with SOUNDSVC_free.
HRESULT SOUND_loadFile(const char* name, uint8_t** data, uint32_t* size) {
    *data = nullptr;
    *size = 0;
    SOUND_FILE* file = SOUNDSVC_openFile(name);
    if (file == nullptr) return E_FAIL;
    const uint32_t bytes = SOUNDSVC_fileSize(file);
    // An empty file still asks for one byte, so it loads as size 0 and is turned down later by the
    // parsers, which require a full header.
    auto* block = static_cast<uint8_t*>(SOUNDSVC_alloc(bytes != 0 ? bytes : 1));
    if (block == nullptr || SOUNDSVC_readAt(file, 0, block, bytes) != bytes) {
        SOUNDSVC_free(block);
        SOUNDSVC_closeFile(file);
        return E_FAIL;
    }
    SOUNDSVC_closeFile(file);
    *data = block;
    *size = bytes;
    return S_OK;
}

namespace {

int freeSlot() {
    for (int i = 0; i < SOUND_BANK_SLOTS; ++i) {
        if (g_sound.banks[i] == nullptr) return i;
    }
    return -1;
}

bool registerWaveBank(SOUND_WAVEBANK* waveBank) {
    // The node is allocated and filled before the lock is taken, so the lock covers only the two
    // pointer writes that put it at the head of the list.
    auto* node = static_cast<SOUND_WAVEBANK_NODE*>(SOUNDSVC_alloc(sizeof(SOUND_WAVEBANK_NODE)));
    if (node == nullptr) return false;
    node->nameHash = waveBank->nameHash;
    node->waveBank = waveBank;
    SoundLockScope lock;
    node->next = g_sound.device.waveBanks;
    g_sound.device.waveBanks = node;
    return true;
}

// Caller holds the lock.
void unregisterWaveBank(const SOUND_WAVEBANK* waveBank) {
    // Walks the links rather than the nodes, so removing the first node rewrites the list head by
    // the same assignment that removes a later one.
    for (SOUND_WAVEBANK_NODE** link = &g_sound.device.waveBanks; *link != nullptr; link = &(*link)->next) {
        if ((*link)->waveBank != waveBank) continue;
        SOUND_WAVEBANK_NODE* node = *link;
        *link = node->next;
        SOUNDSVC_free(node);
        return;
    }
}

// Parses the wave bank header and entries; resident banks pass the whole image,
// streamed ones the open file.
bool readWaveBank(SOUND_BANK* bank, SOUND_FILE* open, char* error) {
    SOUND_WAVEBANK& wb = bank->waveBank;
    uint8_t header[SOUND_WAVEBANK_HEADER_SIZE] = {};
    // With open null the bank is resident and waveData already holds the whole file. Otherwise
    // only the header is read here, and a short read shows up as too few available bytes.
    const uint8_t* headerBytes = bank->waveData;
    uint32_t available = bank->waveSize;
    if (open != nullptr) {
        available = SOUNDSVC_readAt(open, 0, header, sizeof header);
        headerBytes = header;
    }
    uint32_t residentFlag = 0;
    if (!SOUND_parseWaveBankHeader(headerBytes, available, wb.name, &wb.waveCount, &residentFlag, error, kErrorSize))
        return false;
    if (open == nullptr && residentFlag != 0) {
        STRING_snprintf(error, kErrorSize, "the wave bank may only be streamed");
        return false;
    }
    // Computed in 64 bits so a huge count cannot wrap. Ten entries need 40 + 24 x 10 = 280 bytes.
    // Passing this check also keeps the 32-bit entryBytes below from wrapping.
    if (uint64_t{SOUND_WAVEBANK_HEADER_SIZE} + uint64_t{SOUND_WAVE_ENTRY_SIZE} * wb.waveCount > bank->waveSize) {
        STRING_snprintf(error, kErrorSize, "%u wave entries run past the end of the file", wb.waveCount);
        return false;
    }
    const uint32_t entryBytes = SOUND_WAVE_ENTRY_SIZE * wb.waveCount;
    // The extra element keeps the request above zero bytes when the bank has no waves. The array
    // belongs to the bank from here on, so a later refusal leaves it for releaseBank to free.
    wb.waves = static_cast<SOUND_WAVE*>(SOUNDSVC_alloc(sizeof(SOUND_WAVE) * (wb.waveCount + 1)));
    if (wb.waves == nullptr) {
        STRING_snprintf(error, kErrorSize, "no memory for %u wave entries", wb.waveCount);
        return false;
    }
    const uint8_t* entries = bank->waveData != nullptr ? bank->waveData + SOUND_WAVEBANK_HEADER_SIZE : nullptr;
    uint8_t* read = nullptr;
    if (open != nullptr) {
        read = static_cast<uint8_t*>(SOUNDSVC_alloc(entryBytes + 1));
        if (read == nullptr || SOUNDSVC_readAt(open, SOUND_WAVEBANK_HEADER_SIZE, read, entryBytes) != entryBytes) {
            SOUNDSVC_free(read);
            STRING_snprintf(error, kErrorSize, "cannot read the wave entries");
            return false;
        }
        entries = read;
    }
    const int ok = SOUND_parseWaveEntries(entries, wb.waveCount, bank->waveSize, wb.waves, error, kErrorSize);
    // The raw entries were only needed for parsing; the decoded records are in wb.waves by now.
    SOUNDSVC_free(read);
    if (!ok) return false;
    // The hash comes from the name inside the header, not from the file name, because wave lists
    // refer to a wave bank by the hash of that inner name.
    wb.nameHash = hashName(wb.name);
    wb.streamed = open != nullptr;
    wb.data = bank->waveData;
    // The bank takes over the open file only here, at the point of success. On each earlier return
    // false the caller still owns it and has to close it.
    wb.file = open;
    return true;
}

// Frees what a bank holds; the bank must be out of its slot and unregistered.
void releaseBank(SOUND_BANK* bank) {
    SOUNDSVC_closeFile(bank->waveBank.file);
    SOUNDSVC_free(bank->waveBank.waves);
    SOUNDSVC_free(bank->tableData);
    SOUNDSVC_free(bank->waveData);
    SOUNDSVC_free(bank);
}

// Compares addresses without reading through bank, so a pointer to a bank already freed can be
// tested. Call it with the lock held, as SOUND_unloadBank does.
bool isLoadedBank(const SOUND_BANK* bank) {
    if (bank == nullptr) return false;
    for (const SOUND_BANK* b : g_sound.banks) {
        if (b == bank) return true;
    }
    return false;
}

}  // namespace

// Takes the bank out of its slot, stops its voices and streams and unlinks its wave bank in one
// locked step, then frees the memory outside the lock. It leaves memoryUsed alone;
// SOUND_unloadBank and SOUND_freeAllBanks correct that.
void SOUND_freeBank(SOUND_BANK* bank) {
    if (bank == nullptr) return;
    {
        SoundLockScope lock;
        // The slot is cleared only if it still names this bank, so another bank that has since
        // taken the slot keeps it.
        if (bank->slot >= 0 && g_sound.banks[bank->slot] == bank) g_sound.banks[bank->slot] = nullptr;
        SOUND_releaseVoicesOfBank(bank);
        // loadBank sets this flag only once the node is in the device list.
        if (bank->waveBankRegistered) {
            SOUND_releaseStreamsOfWaveBank(&bank->waveBank);
            unregisterWaveBank(&bank->waveBank);
        }
    }
    releaseBank(bank);
}

// Claims a slot and names the bank but loads nothing. SOUND_findBank passes over the bank until
// loadBank sets hasTable. Returns null when no slot is free or memory runs out.
SOUND_BANK* SOUND_newBank(const char* name) {
    if (name == nullptr) return nullptr;
    SoundLockScope lock;
    const int slot = freeSlot();
    if (slot < 0) return nullptr;
    if (!SOUNDSVC_hasPool()) {
        // Banks live in the pool: without one (none made yet, or one a system shut-down freed)
        // no bank the table still names is there any more.
        for (SOUND_BANK*& gone : g_sound.banks) gone = nullptr;
        g_sound.memoryUsed = 0;
        SOUND_createPool();
    }
    auto* bank = static_cast<SOUND_BANK*>(SOUNDSVC_alloc(sizeof(SOUND_BANK)));
    if (bank == nullptr) return nullptr;
    const char* base = baseName(name);
    // Hashed from the full base name, before the bounded copy. Lookups compare this hash, so the
    // length of bank->name does not matter to them.
    bank->nameHash = hashName(base);
    STRING_copyBounded(sizeof bank->name, bank->name, base);
    bank->slot = slot;
    g_sound.banks[slot] = bank;
    return bank;
}

namespace {

// Claims a slot, reads and validates the table, then the wave bank, registers it and finally sets
// hasTable. A failure at any step after the slot is claimed goes through SOUND_freeBank, which
// releases whatever was loaded so far.
SOUND_BANK* loadBank(const char* name, bool resident) {
    if (name == nullptr || *name == '\0') return nullptr;
    // A loaded bank with the same base name is returned as it is, even if it was loaded in the
    // other mode, streamed or resident.
    if (SOUND_BANK* existing = SOUND_findBank(name)) return existing;
    SOUND_BANK* bank = SOUND_newBank(name);
    if (bank == nullptr) return nullptr;

    char error[kErrorSize] = "";
    char path[300];
    STRING_snprintf(path, sizeof path, "%s.wsb", name);
    // The buffer goes straight into the bank, and the parsed table keeps pointing into it, so
    // tableData must live as long as the bank.
    bool ok = SUCCEEDED(SOUND_loadFile(path, &bank->tableData, &bank->tableSize));
    if (!ok) {
        report(bank->name, path, "cannot be read");
    } else if (!SOUND_parseSoundTable(bank->tableData, bank->tableSize, &bank->table, error, sizeof error)) {
        report(bank->name, path, error);
        ok = false;
    }

    if (ok) {
        STRING_snprintf(path, sizeof path, "%s.wwb", name);
        SOUND_FILE* open = nullptr;
        if (resident) {
            ok = SUCCEEDED(SOUND_loadFile(path, &bank->waveData, &bank->waveSize));
        } else {
            open = SOUNDSVC_openFile(path);
            ok = open != nullptr;
            bank->waveSize = SOUNDSVC_fileSize(open);
        }
        if (!ok) {
            report(bank->name, path, "cannot be read");
        } else if (!readWaveBank(bank, open, error)) {
            report(bank->name, path, error);
            // readWaveBank did not hand the file to the bank, so releaseBank will not close it.
            SOUNDSVC_closeFile(open);
            ok = false;
        }
    }

    if (ok) ok = registerWaveBank(&bank->waveBank);
    if (!ok) {
        SOUND_freeBank(bank);
        return nullptr;
    }
    SoundLockScope lock;
    bank->waveBankRegistered = 1;
    // From here SOUND_findBank and the sample lookups accept the bank, so everything they read
    // must be filled in before this.
    bank->hasTable = 1;
    bank->streamed = !resident;
    // SOUND_unloadBank subtracts this same sum; a change to one needs the other.
    g_sound.memoryUsed += bank->tableSize + bank->waveSize;
    return bank;
}

}  // namespace

SOUND_BANK* SOUND_loadBank(const char* name) {
    return loadBank(name, false);
}

SOUND_BANK* SOUND_loadBankInMemory(const char* name) {
    return loadBank(name, true);
}

void SOUND_unloadBank(SOUND_BANK* bank) {
    uint32_t size = 0;
    {
        SoundLockScope lock;
        // A bank still being loaded belongs to its loader.
        if (!isLoadedBank(bank) || !bank->hasTable) return;
        // Read before the bank is freed, since the total is corrected only afterwards.
        size = bank->tableSize + bank->waveSize;
    }
    SOUND_freeBank(bank);
    SoundLockScope lock;
    // The total may have been reset to 0 in the meantime by SOUND_newBank or SOUND_freeAllBanks.
    // Stopping at 0 keeps the unsigned value from wrapping.
    g_sound.memoryUsed = g_sound.memoryUsed >= size ? g_sound.memoryUsed - size : 0;
}

void SOUND_unloadResidentBanks() {
    for (int i = 0; i < SOUND_BANK_SLOTS; ++i) {
        SOUND_BANK* bank = g_sound.banks[i];
        if (bank != nullptr && bank->hasTable && !bank->streamed) SOUND_unloadBank(bank);
    }
}

// The list is a run of zero-terminated names closed by an empty one, as in "a\0b\0\0". Resident
// banks it does not name are unloaded first, which frees their slots and memory for the loads that
// follow. Streamed banks are left alone.
void SOUND_loadBanks(const char* list) {
    if (list == nullptr) return;
    for (int i = 0; i < SOUND_BANK_SLOTS; ++i) {
        SOUND_BANK* bank = g_sound.banks[i];
        if (bank == nullptr || !bank->hasTable || bank->streamed) continue;
        bool named = false;
        for (const char* name = list; *name != '\0'; name += std::strlen(name) + 1) {
            if (hashName(baseName(name)) == bank->nameHash) named = true;
        }
        if (!named) SOUND_unloadBank(bank);
    }
    // Names already loaded cost only a lookup, because loadBank returns the existing bank.
    for (const char* name = list; *name != '\0'; name += std::strlen(name) + 1) SOUND_loadBankInMemory(name);
}

// Only the base name counts, so "a/wind" and "b/wind" find the same bank.
SOUND_BANK* SOUND_findBank(const char* name) {
    if (name == nullptr) return nullptr;
    const uint32_t hash = hashName(baseName(name));
    SoundLockScope lock;
    for (SOUND_BANK* bank : g_sound.banks) {
        if (bank != nullptr && bank->hasTable && bank->nameHash == hash) return bank;
    }
    return nullptr;
}

int SOUND_findSample(SOUND_BANK* bank, const char* name) {
    if (name == nullptr) return -1;
    return SOUND_findSampleByHash(bank, hashName(name));
}

// Linear search; with equal hashes the lowest index wins. Returns -1 for a null bank or one not
// fully loaded.
int SOUND_findSampleByHash(const SOUND_BANK* bank, uint32_t hash) {
    if (bank == nullptr || !bank->hasTable) return -1;
    for (uint32_t i = 0; i < bank->table.soundCount; ++i) {
        if (SOUND_tableSoundHash(&bank->table, i) == hash) return static_cast<int>(i);
    }
    return -1;
}

// index may be null; otherwise it receives -1 when the lookup fails.
HRESULT SOUND_findSampleInBank(const char* name, SOUND_BANK* bank, int* index) {
    const int found = SOUND_findSample(bank, name);
    if (index != nullptr) *index = found;
    return found < 0 ? E_FAIL : S_OK;
}

int SOUND_isBankStreamed(const SOUND_BANK* bank) {
    return bank != nullptr && bank->streamed;
}

// Goes over the slots directly, so unlike SOUND_unloadBank it also frees banks whose hasTable is
// not set. SOUND_freeBank empties each slot itself.
void SOUND_freeAllBanks() {
    for (int i = 0; i < SOUND_BANK_SLOTS; ++i) {
        if (g_sound.banks[i] != nullptr) SOUND_freeBank(g_sound.banks[i]);
    }
    g_sound.memoryUsed = 0;
}

int SOUND_querySample(SOUND_BANK* bank, int index) {
    // The negative test has to come before the cast, which would turn a negative index into a
    // large unsigned one.
    if (!g_sound.started || index == -1 || bank == nullptr || !bank->hasTable || index < 0 ||
        static_cast<uint32_t>(index) >= bank->table.soundCount)
        return -1;
    SOUND_ALTERNATIVE alternative;
    // Alternative 0 of a sound exists because SOUND_parseSoundTable refuses a sound without one.
    // The result is the group of that first alternative.
    SOUND_tableAlternative(&bank->table, SOUND_tableAlternativeIndex(&bank->table, static_cast<uint32_t>(index), 0),
                           &alternative);
    return static_cast<int>(alternative.group);
}
