// Every exported function that reads a reply, as one table of calls over caller buffers that sit
// between guard zones of a known byte pattern, and the checks that any reply input must pass:
// a known result code, guard zones intact, outputs untouched on failure except where the header
// says otherwise, nothing written past the bytes a success documents, and a wait that ends within
// the call's time limit. The robustness test and the reply fuzzer both run this table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pelta.h"

namespace pelta::robust {

// Together with the slot sizes this has to stay a multiple of 16: `bytes(i)` starts kGuard bytes
// into an aligned row, so a guard of, say, 20 bytes would break the alignment that `p<T>` relies
// on.
inline constexpr size_t kGuard = 32;     // guard bytes before and after each caller buffer
// TEST_PowerScaleGet uses all six, so a call with more output pointers needs a larger value here.
// `sizes` and `failBytes` grow along with it.
inline constexpr size_t kMaxSlots = 6;   // caller buffers of one call
// No entry of `ReplyCall::sizes` may exceed this. `Violation` subtracts the size from the slot
// span, and a larger one would first eat into the trailing guard and then make the unsigned
// difference wrap.
inline constexpr size_t kSlotMax = 512;  // the largest caller buffer
// 32 + 512 + 32 = 576 bytes, which is 36 times 16, so each row of `Slots::mem` starts on a 16-byte
// boundary and not just the first one.
inline constexpr size_t kSlotSpan = kGuard + kSlotMax + kGuard;

// The fill of every buffer and guard byte before a call: it differs from byte to byte, so that a
// copy landing one place off is seen too.
constexpr uint8_t Pattern(size_t i)
{
    // The cast keeps the low 8 bits. Since 37 is odd, 256 consecutive indices give 256 different
    // values before the sequence repeats: index 0 gives 0x5A, index 1 gives 0x7F.
    return static_cast<uint8_t>(0x5A + 37 * i);
}

// The caller buffers of one call, each of its documented size, each 16-byte aligned.
struct Slots {
    // One row per caller buffer: leading guard, room for the buffer, trailing guard. A buffer
    // shorter than kSlotMax leaves pattern bytes behind it, and these count as guard too, so an
    // overrun by a single byte is already visible.
    alignas(16) uint8_t mem[kMaxSlots][kSlotSpan];

    void Fill();
    uint8_t* bytes(size_t i) { return &mem[i][kGuard]; }
    const uint8_t* bytes(size_t i) const { return &mem[i][kGuard]; }
    template <class T>
    T* p(size_t i)
    {
        return static_cast<T*>(static_cast<void*>(bytes(i)));  // 16-byte aligned
    }
};

// Every byte of every buffer and guard zone set to the pattern.
inline const Slots& Patterned()
{
    // Built on the first use and kept for the rest of the process. Later fills only copy it
    // instead of computing each byte again.
    static const Slots filled = [] {
        // Starts out uninitialized. The two loops below have to reach each byte of each row,
        // guards included, before the object is returned.
        Slots s;
        for (size_t i = 0; i < kMaxSlots; ++i) {
            for (size_t j = 0; j < kSlotSpan; ++j) {
                // The index runs on from one row to the next instead of starting again at 0. Slot
                // 1 begins with Pattern(576), which is 0x9A, where slot 0 begins with 0x5A, so
                // bytes copied to the same place in the neighbouring slot show up as a change.
                s.mem[i][j] = Pattern(i * kSlotSpan + j);
            }
        }
        return s;
    }();
    return filled;
}

// Overwrites the whole object, guards and primed values included, so it has to come before any
// in/out value is stored.
inline void Slots::Fill()
{
    *this = Patterned();
}

using CallFn = int32_t (*)(int32_t handle, Slots& s);
using PrimeFn = void (*)(Slots& s);
// Leading bytes of buffer `slot` that a successful call may have written.
using WrittenFn = size_t (*)(const Slots& s, size_t slot);

// One row of the table. The entries below use designated initializers, which must follow the order
// of the members here, so moving a member means reordering the entries. Members that an entry
// leaves out keep the defaults, and these are strict for failures and lenient for successes: no
// byte may change when the call fails, and the whole of each buffer may change when it succeeds.
struct ReplyCall {
    // The function name without its `Pelta_` prefix. Where a function has several entries, a
    // suffix tells them apart, such as "CP_SensTest mode 0" and "CP_SensTest mode 2".
    const char* name;
    // Not unique in the table: four firmware update entries share 0x0012, and the Multi and ISO RF
    // parameter calls share 0x0083 and 0x0084. It cannot serve as a key to an entry.
    uint16_t code;     // the command code of the frames the call awaits
    // Where the function takes a timeout argument, this repeats the value that the entry's `call`
    // passes. The two have to be changed together, or `Violation` measures against the wrong
    // limit.
    uint32_t limitMs;  // its time limit, counted after any pause before the reply
    // A size states exactly how many bytes the call may touch, and `Violation` treats the next
    // byte as guard. A slot with size 0 is checked as guard over its full length, so a call
    // without outputs is still watched for stray writes.
    uint16_t sizes[kMaxSlots] = {};  // documented size of each caller buffer, 0 ends the list
    // A plain function pointer, so the lambdas in the table cannot capture. Their inputs come from
    // constants, from locals of the lambda or from the slots.
    CallFn call = nullptr;
    // Runs after the pattern fill. The values it stores belong to the `before` state, so a failing
    // call has to leave them alone as well, unless `failBytes` lists them.
    PrimeFn prime = nullptr;  // the values of in/out parameters, set before the call
    // Leading bytes of each buffer that the header lets a failing call write.
    uint16_t failBytes[kMaxSlots] = {};
    // Called with the buffers as the call left them, because the permitted length often depends on
    // a count or length byte that the call itself has just stored.
    WrittenFn written = nullptr;  // null: a success may write the whole of every buffer
    // A reply the call accepts: its status and data bytes, the seed of well-formed input.
    uint8_t goodStatus = 0;
    // Counts the data bytes only, without the status. An entry that leaves it at 0 is answered by
    // a status alone.
    uint8_t goodSize = 0;
    // Bytes that an entry does not list are zero. GRL_GetInfo sets only the size, so its reply is
    // 72 zero bytes, which uses this array to its end.
    uint8_t good[72] = {};
};

// Constant inputs of the calls.
inline constexpr uint8_t kPassword[4] = {0x11, 0x22, 0x33, 0x44};
// Serves as payload, mask and configuration input alike. A length or count passed along with it
// has to stay within these 16 bytes, or the call would read past the array.
inline constexpr uint8_t kData[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
inline constexpr uint8_t kQueryBlock[9] = {0, 0, 1, 0, 2, 0, 3, 0, 4};
inline constexpr uint8_t kSjcBlock[4] = {1, 2, 3, 4};

// The capture file of the sensitivity test; the runner names it before the first call.
inline const pelta_char16_t* g_captureName = nullptr;

inline constexpr size_t MaskBytes(uint8_t bits)
{
    // Rounds up to whole bytes: 12 bits give 19 / 8 = 2, 0 bits give 0, and 255 bits give 32. The
    // 7u makes the sum unsigned int, so it does not wrap at 256.
    return (bits + 7u) / 8u;
}

// The record prefix that a tag record documents: `fixed` bytes and the UII length at `lengthAt`.
inline size_t TagRecordBytes(const Slots& s, size_t lengthAt, size_t fixed)
{
    // The length comes from slot 0, so the record has to be the first buffer of the call. With
    // `fixed` 11 and a length byte of 2 the result is 13. A corrupt length can push the result
    // beyond the buffer size; `Violation` then compares nothing inside the buffer and leaves
    // overruns to the guard check.
    return fixed + s.bytes(0)[lengthAt];
}

// Capacities of the calls whose caller states how much room its buffer has.
inline constexpr uint8_t kRecordCapacity = 5;
// Matches the count byte 17 in the good reply of TEST_ReadFifo, so that reply fills the buffer to
// its last byte.
inline constexpr uint8_t kFifoCapacity = 17;
// The good reply of TEST_Test2 has nine bytes as well. Lowering this value alone would make that
// reply too long for the buffer.
inline constexpr uint8_t kTest2Capacity = 9;

// Each entry ties one call to its slots, its limits and a reply it accepts. To add one, list the
// buffers in slot order with their documented sizes, use the same slot numbers in `call`, `prime`,
// `failBytes` and `written`, and give a `good` reply that the call takes with these very
// arguments. Several replies begin with the value passed as an argument, so changing an argument
// may mean changing the reply.
inline const ReplyCall kReplyCalls[] = {
    // Link and reader identity.
    {.name = "GRL_GetInfo", .code = 0x0001, .limitMs = 800, .sizes = {sizeof(ReaderInfo)},
     .call = [](int32_t h, Slots& s) { return Pelta_GRL_GetInfo(h, s.p<ReaderInfo>(0)); },
     .failBytes = {4},
     .goodSize = 72},
    {.name = "GRL_GetDeviceSta", .code = 0x0002, .limitMs = 800, .sizes = {2},
     .call = [](int32_t h, Slots& s) { return Pelta_GRL_GetDeviceSta(h, s.p<uint16_t>(0)); },
     .goodSize = 2, .good = {0x12, 0x34}},
    {.name = "GRL_RebootDevice", .code = 0x0003, .limitMs = 800,
     .call = [](int32_t h, Slots&) { return Pelta_GRL_RebootDevice(h); }},
    // Firmware update: the raw handshake steps, a framed step and the report collector.
    {.name = "GRL_Update await", .code = 0x0012, .limitMs = 300,
     .call = [](int32_t h, Slots&) { return Pelta_GRL_Update(h, 0xC0, 0, nullptr, 300); }},
    {.name = "GRL_Update block", .code = 0x0012, .limitMs = 300,
     .call = [](int32_t h, Slots&) { return Pelta_GRL_Update(h, 0xC1, sizeof kData, kData, 300); }},
    {.name = "GRL_Update framed", .code = 0x0012, .limitMs = 300,
     .call = [](int32_t h, Slots&) { return Pelta_GRL_Update(h, 0x01, 4, kData, 300); }},
    {.name = "GRL_RecvUpdate", .code = 0x0012, .limitMs = 300, .sizes = {1, 1},
     .call = [](int32_t h, Slots& s) { return Pelta_GRL_RecvUpdate(h, s.bytes(0), s.bytes(1), 300); },
     .failBytes = {1, 0},
     .goodStatus = 0x11, .goodSize = 1, .good = {7}},
    // RF output.
    {.name = "GRL_SetRFPower", .code = 0x0004, .limitMs = 10000,
     .call = [](int32_t h, Slots&) { return Pelta_GRL_SetRFPower(h, 1, 2); }},
    {.name = "GRL_GetRFPower", .code = 0x0005, .limitMs = 800, .sizes = {1, 1},
     .call = [](int32_t h, Slots& s) { return Pelta_GRL_GetRFPower(h, s.bytes(0), s.bytes(1)); },
     .goodSize = 2, .good = {1, 2}},
    {.name = "GRL_SetFreq", .code = 0x0006, .limitMs = 10000,
     .call = [](int32_t h, Slots&) {
         // The parameter block is a local that lives until the lambda returns, which covers the
         // whole call. It is an input and so needs no slot.
         const FreqParam f{1, 0, 2, 3, 4, 5};
         return Pelta_GRL_SetFreq(h, &f);
     }},
    {.name = "GRL_GetFreq", .code = 0x0007, .limitMs = 800, .sizes = {sizeof(FreqParam)},
     .call = [](int32_t h, Slots& s) { return Pelta_GRL_GetFreq(h, s.p<FreqParam>(0)); },
     .goodSize = 8, .good = {1, 3, 0x84, 0, 0xFA, 0, 0x10, 2}},
    {.name = "GRL_SetAntenna", .code = 0x0008, .limitMs = 10000, .sizes = {1},
     .call = [](int32_t h, Slots& s) { return Pelta_GRL_SetAntenna(h, s.bytes(0)); },
     .prime = [](Slots& s) { s.bytes(0)[0] = 1; },
     .goodSize = 1, .good = {1}},
    {.name = "GRL_GetAntenna", .code = 0x0009, .limitMs = 5000, .sizes = {1},
     .call = [](int32_t h, Slots& s) { return Pelta_GRL_GetAntenna(h, s.bytes(0)); },
     .goodSize = 1, .good = {1}},
    {.name = "GRL_SetModu", .code = 0x000A, .limitMs = 10000,
     .call = [](int32_t h, Slots&) { return Pelta_GRL_SetModu(h, 1); },
     .goodSize = 1, .good = {1}},
    // The value is stored before its echo is compared.
    {.name = "GRL_GetModu", .code = 0x000A, .limitMs = 800, .sizes = {1},
     .call = [](int32_t h, Slots& s) { return Pelta_GRL_GetModu(h, s.bytes(0)); }, .failBytes = {1},
     .goodSize = 2, .good = {2, 5}},
    {.name = "GRL_SetRFIDType", .code = 0x000B, .limitMs = 10000,
     .call = [](int32_t h, Slots&) { return Pelta_GRL_SetRFIDType(h, 1); },
     .goodSize = 1, .good = {1}},
    {.name = "GRL_GetRFIDType", .code = 0x000B, .limitMs = 800, .sizes = {1},
     .call = [](int32_t h, Slots& s) { return Pelta_GRL_GetRFIDType(h, s.bytes(0)); }, .failBytes = {1},
     .goodSize = 2, .good = {2, 5}},
    // Duty cycle, temperature, sleep time, stored settings.
    {.name = "GRL_SetDuty", .code = 0x0010, .limitMs = 1500,
     .call = [](int32_t h, Slots&) { return Pelta_GRL_SetDuty(h, 1, 2); }},
    {.name = "GRL_GetDuty", .code = 0x0011, .limitMs = 800, .sizes = {1, 4},
     .call = [](int32_t h, Slots& s) { return Pelta_GRL_GetDuty(h, s.bytes(0), s.p<uint32_t>(1)); },
     .goodSize = 5, .good = {1, 0, 0, 1, 0}},
    {.name = "GRL_SetTemperature", .code = 0x0013, .limitMs = 2000,
     .call = [](int32_t h, Slots&) { return Pelta_GRL_SetTemperature(h, 1, 2); }},
    {.name = "GRL_GetTemperature", .code = 0x0014, .limitMs = 2000, .sizes = {1, 1},
     .call = [](int32_t h, Slots& s) { return Pelta_GRL_GetTemperature(h, s.bytes(0), s.bytes(1)); },
     .goodSize = 2, .good = {1, 2}},
    {.name = "GRL_SetSleepTime", .code = 0x0019, .limitMs = 1500,
     .call = [](int32_t h, Slots&) { return Pelta_GRL_SetSleepTime(h, 100, 1); }},
    {.name = "GRL_GetSleepTime", .code = 0x001A, .limitMs = 800, .sizes = {2},
     .call = [](int32_t h, Slots& s) { return Pelta_GRL_GetSleepTime(h, s.p<uint16_t>(0)); },
     .goodSize = 2, .good = {1, 2}},
    {.name = "GRL_SaveSetting", .code = 0x000E, .limitMs = 10000,
     .call = [](int32_t h, Slots&) { return Pelta_GRL_SaveSetting(h); }},
    {.name = "GRL_RestoreSetting", .code = 0x000F, .limitMs = 800,
     .call = [](int32_t h, Slots&) { return Pelta_GRL_RestoreSetting(h); }},
    // Network settings.
    {.name = "GRL_SetNetworkInfo", .code = 0x001B, .limitMs = 1500,
     .call = [](int32_t h, Slots&) { return Pelta_GRL_SetNetworkInfo(h, 1, 2, 3, 4); }},
    {.name = "GRL_GetNetworkInfo", .code = 0x001C, .limitMs = 800, .sizes = {4, 4, 4, 2},
     .call = [](int32_t h, Slots& s) {
         // Three 4-byte values and one 2-byte value, each in a slot of its own. The good reply has
         // 4 + 4 + 4 + 2 = 14 bytes.
         return Pelta_GRL_GetNetworkInfo(h, s.p<uint32_t>(0), s.p<uint32_t>(1), s.p<uint32_t>(2),
                                         s.p<uint16_t>(3));
     },
     .goodSize = 14, .good = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E}},
    // Select/sort and query configuration.
    {.name = "GRL_SelectOrSortSet", .code = 0x0087, .limitMs = 800,
     .call = [](int32_t h, Slots&) {
         // The mask is 12 bits long and so takes two bytes, 0xAB and 0xCD. The good reply of the
         // matching get call below carries the same field values.
         const SelectSortParam p{{1, 2, 3, 4}, 16, 12, {0xAB, 0xCD}};
         return Pelta_GRL_SelectOrSortSet(h, 1, &p);
     },
     .goodSize = 1, .good = {1}},
    {.name = "GRL_SelectOrSortGet", .code = 0x0088, .limitMs = 800, .sizes = {39},
     .call = [](int32_t h, Slots& s) { return Pelta_GRL_SelectOrSortGet(h, 1, s.p<SelectSortParam>(0)); },
     .written = [](const Slots& s, size_t) {
         // Reads the mask length from the record just written. With 12 bits two mask bytes may
         // have changed, and the rest of the mask array must still show the pattern.
         return offsetof(SelectSortParam, mask) + MaskBytes(s.bytes(0)[offsetof(SelectSortParam, mask_bits)]);
     },
     .goodSize = 10, .good = {1, 1, 2, 3, 4, 0, 0x10, 0x0C, 0xAB, 0xCD}},
    {.name = "GRL_QueryCfgSet", .code = 0x0089, .limitMs = 800,
     .call = [](int32_t h, Slots&) { return Pelta_GRL_QueryCfgSet(h, 1, kData); },
     .goodSize = 1, .good = {1}},
    {.name = "GRL_QueryCfgGet", .code = 0x008A, .limitMs = 800, .sizes = {3},
     .call = [](int32_t h, Slots& s) { return Pelta_GRL_QueryCfgGet(h, 1, s.bytes(0)); },
     .goodSize = 4, .good = {1, 5, 6, 7}},
    // Multi-protocol RF parameters.
    {.name = "Multi_SetRFParam", .code = 0x0083, .limitMs = 10000,
     .call = [](int32_t h, Slots&) { return Pelta_Multi_SetRFParam(h, 1, 2); },
     .goodSize = 1, .good = {1}},
    {.name = "Multi_GetRFParam", .code = 0x0084, .limitMs = 800, .sizes = {1},
     .call = [](int32_t h, Slots& s) { return Pelta_Multi_GetRFParam(h, 1, s.bytes(0)); },
     .goodSize = 6, .good = {1, 9, 0, 0, 0, 0}},
    // GB link parameters.
    {.name = "GB_SetRFParam", .code = 0x0031, .limitMs = 10000,
     .call = [](int32_t h, Slots&) { return Pelta_GB_SetRFParam(h, kData); }},
    {.name = "GB_GetRFParam", .code = 0x0032, .limitMs = 800, .sizes = {5},
     .call = [](int32_t h, Slots& s) { return Pelta_GB_GetRFParam(h, s.bytes(0)); },
     .goodSize = 5, .good = {1, 2, 3, 4, 5}},
    {.name = "GB_SetSortPRM", .code = 0x0033, .limitMs = 10000,
     .call = [](int32_t h, Slots&) {
         // A mask of 9 bits needs a second byte for its last bit, so this covers the rounding up
         // to whole bytes.
         const GbSortParam p{1, 2, 3, 0, 16, 9, {0xAB, 0xCD}};
         return Pelta_GB_SetSortPRM(h, &p);
     }},
    {.name = "GB_GetSortPRM", .code = 0x0034, .limitMs = 800, .sizes = {sizeof(GbSortParam)},
     .call = [](int32_t h, Slots& s) { return Pelta_GB_GetSortPRM(h, s.p<GbSortParam>(0)); },
     .goodSize = 7, .good = {6, 1, 0, 0x10, 9, 0xAB, 0xCD}},
    {.name = "GB_SetSortMask", .code = 0x004B, .limitMs = 10000,
     .call = [](int32_t h, Slots&) { return Pelta_GB_SetSortMask(h, 16, 12, kData); }},
    {.name = "GB_SetQueryPRM", .code = 0x0035, .limitMs = 10000,
     .call = [](int32_t h, Slots&) {
         const QueryParam q{1, 2, 1};
         return Pelta_GB_SetQueryPRM(h, &q);
     }},
    {.name = "GB_GetQueryPRM", .code = 0x0036, .limitMs = 800, .sizes = {sizeof(QueryParam)},
     .call = [](int32_t h, Slots& s) { return Pelta_GB_GetQueryPRM(h, s.p<QueryParam>(0)); },
     .goodSize = 1, .good = {0x0B}},
    {.name = "GB_SetCoilPRM", .code = 0x0037, .limitMs = 10000,
     .call = [](int32_t h, Slots&) { return Pelta_GB_SetCoilPRM(h, 1, 2, 3); }},
    {.name = "GB_GetCoilPRM", .code = 0x0038, .limitMs = 800, .sizes = {1, 1, 1},
     .call = [](int32_t h, Slots& s) { return Pelta_GB_GetCoilPRM(h, s.bytes(0), s.bytes(1), s.bytes(2)); },
     .goodSize = 3, .good = {1, 2, 3}},
    {.name = "GB_SaveSetting", .code = 0x003B, .limitMs = 10000,
     .call = [](int32_t h, Slots&) { return Pelta_GB_SaveSetting(h); }},
    // GB inventory and tag access.
    {.name = "GB_GetTagUii", .code = 0x003C, .limitMs = 300, .sizes = {sizeof(TagUiiRecord)},
     .call = [](int32_t h, Slots& s) { return Pelta_GB_GetTagUii(h, s.p<TagUiiRecord>(0), 300); },
     .written = [](const Slots& s, size_t) { return TagRecordBytes(s, offsetof(TagUiiRecord, uii_len), 11); },
     .goodSize = 13, .good = {0, 1, 0, 2, 1, 2, 3, 4, 5, 6, 2, 0xE2, 0x80}},
    {.name = "GB_InventoryStop", .code = 0x003D, .limitMs = 300,
     .call = [](int32_t h, Slots&) { return Pelta_GB_InventoryStop(h, 300); }},
    {.name = "GB_GetReadTagResp", .code = 0x003E, .limitMs = 300, .sizes = {sizeof(TagRespRecord), 1, 246},
     .call = [](int32_t h, Slots& s) {
         // Slot 0 takes the tag record, slot 1 the count and slot 2 the data. The `written`
         // function below depends on this order.
         return Pelta_GB_GetReadTagResp(h, s.p<TagRespRecord>(0), s.bytes(1), s.bytes(2), 300);
     },
     .written = [](const Slots& s, size_t slot) -> size_t {
         // Each slot has its own rule, since two of them vary in length and each takes that length
         // from a different place.
         switch (slot) {
         // Seven fixed bytes plus the UII: the good reply has a length byte of 2, so nine bytes of
         // the record may change.
         case 0: return TagRecordBytes(s, offsetof(TagRespRecord, uii_len), 7);
         // The count in slot 1 is in units of two bytes. The good reply has a count of 1 followed
         // by 0xAA and 0xBB, so two of the 246 bytes may change. The buffer has room for a count
         // of up to 123.
         case 2: return 2u * s.bytes(1)[0];
         // The count byte itself, which is the whole of slot 1.
         default: return 1;
         }
     },
     .goodSize = 12, .good = {1, 2, 3, 4, 5, 6, 2, 0xE2, 0x80, 1, 0xAA, 0xBB}},
    {.name = "GB_GetTagResp", .code = 0x0041, .limitMs = 300, .sizes = {sizeof(TagRespRecord)},
     .call = [](int32_t h, Slots& s) { return Pelta_GB_GetTagResp(h, 0x0041, s.p<TagRespRecord>(0), 300); },
     .written = [](const Slots& s, size_t) { return TagRecordBytes(s, offsetof(TagRespRecord, uii_len), 7); },
     .goodSize = 9, .good = {1, 2, 3, 4, 5, 6, 2, 0xE2, 0x80}},
    // GB security and link tests.
    {.name = "GB_Sparm", .code = 0x0046, .limitMs = 2000, .sizes = {6, 12},
     .call = [](int32_t h, Slots& s) { return Pelta_GB_Sparm(h, s.bytes(0), s.bytes(1)); },
     .goodSize = 18, .good = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12}},
    {.name = "GB_MSAuth", .code = 0x0047, .limitMs = 1500,
     .call = [](int32_t h, Slots&) { return Pelta_GB_MSAuth(h); }},
    {.name = "GB_TestTrans", .code = 0x004A, .limitMs = 800, .sizes = {2, 252},
     .call = [](int32_t h, Slots& s) {
         // Slot 0 goes in primed with 0x1234, and the good reply starts with the same number, high
         // byte first. No `failBytes` are set, so after a failure the primed value must still be
         // there.
         return Pelta_GB_TestTrans(h, 1, 2, 3, kData, s.p<uint16_t>(0), s.bytes(1));
     },
     .prime = [](Slots& s) { *s.p<uint16_t>(0) = 0x1234; },
     .goodSize = 5, .good = {0x12, 0x34, 1, 2, 3}},
    // ISO link parameters.
    {.name = "ISO_SetRFParam", .code = 0x0083, .limitMs = 10000,
     .call = [](int32_t h, Slots&) { return Pelta_ISO_SetRFParam(h, 1, 2); },
     .goodSize = 1, .good = {1}},
    {.name = "ISO_GetRFParam", .code = 0x0084, .limitMs = 800, .sizes = {1},
     .call = [](int32_t h, Slots& s) { return Pelta_ISO_GetRFParam(h, 1, s.bytes(0)); },
     .goodSize = 6, .good = {1, 9, 0, 0, 0, 0}},
    {.name = "ISO_SetSelectPRM", .code = 0x0053, .limitMs = 10000,
     .call = [](int32_t h, Slots&) {
         // The mask length of 12 bits again goes with two mask bytes, as in the good reply of
         // ISO_GetSelectPRM.
         const IsoSelectParam p{1, 1, 2, 3, 1, 0, 32, 12, {0xAB, 0xCD}};
         return Pelta_ISO_SetSelectPRM(h, &p);
     }},
    {.name = "ISO_GetSelectPRM", .code = 0x0054, .limitMs = 800, .sizes = {42},
     .call = [](int32_t h, Slots& s) { return Pelta_ISO_GetSelectPRM(h, s.p<IsoSelectParam>(0)); },
     .written = [](const Slots& s, size_t) {
         // Works as for GRL_SelectOrSortGet, with the offsets of this record: the bytes before the
         // mask plus as many mask bytes as the stored bit count needs.
         return offsetof(IsoSelectParam, mask) + MaskBytes(s.bytes(0)[offsetof(IsoSelectParam, mask_bits)]);
     },
     .goodSize = 8, .good = {1, 0x5B, 1, 0, 0x20, 0x0C, 0xAB, 0xCD}},
    {.name = "ISO_SetSelectMask", .code = 0x006B, .limitMs = 800,
     .call = [](int32_t h, Slots&) { return Pelta_ISO_SetSelectMask(h, 16, 12, kData); }},
    {.name = "ISO_SetQueryPRM", .code = 0x0055, .limitMs = 10000,
     .call = [](int32_t h, Slots&) {
         const QueryParam q{1, 2, 1};
         return Pelta_ISO_SetQueryPRM(h, &q);
     }},
    {.name = "ISO_GetQueryPRM", .code = 0x0056, .limitMs = 800, .sizes = {sizeof(QueryParam)},
     .call = [](int32_t h, Slots& s) { return Pelta_ISO_GetQueryPRM(h, s.p<QueryParam>(0)); },
     .goodSize = 1, .good = {0x0B}},
    {.name = "ISO_SetCoilPRM", .code = 0x0057, .limitMs = 10000,
     .call = [](int32_t h, Slots&) { return Pelta_ISO_SetCoilPRM(h, 1, 2); }},
    {.name = "ISO_GetCoilPRM", .code = 0x0058, .limitMs = 800, .sizes = {1, 1},
     .call = [](int32_t h, Slots& s) { return Pelta_ISO_GetCoilPRM(h, s.bytes(0), s.bytes(1)); },
     .goodSize = 2, .good = {1, 2}},
    {.name = "ISO_SaveSetting", .code = 0x005B, .limitMs = 10000,
     .call = [](int32_t h, Slots&) { return Pelta_ISO_SaveSetting(h); }},
    // ISO inventory and tag access.
    {.name = "ISO_GetTagUii", .code = 0x005C, .limitMs = 300, .sizes = {sizeof(TagUiiRecord)},
     .call = [](int32_t h, Slots& s) { return Pelta_ISO_GetTagUii(h, s.p<TagUiiRecord>(0), 300); },
     .written = [](const Slots& s, size_t) { return TagRecordBytes(s, offsetof(TagUiiRecord, uii_len), 11); },
     .goodSize = 13, .good = {0, 1, 0, 2, 1, 2, 3, 4, 5, 6, 2, 0xE2, 0x80}},
    {.name = "ISO_InventoryStop", .code = 0x005D, .limitMs = 300,
     .call = [](int32_t h, Slots&) { return Pelta_ISO_InventoryStop(h, 300); }},
    {.name = "ISO_GetReadTagResp", .code = 0x005E, .limitMs = 300, .sizes = {sizeof(TagRespRecord), 1, 246},
     .call = [](int32_t h, Slots& s) {
         // Same slot order as in the GB counterpart: record, count, data.
         return Pelta_ISO_GetReadTagResp(h, s.p<TagRespRecord>(0), s.bytes(1), s.bytes(2), 300);
     },
     .written = [](const Slots& s, size_t slot) -> size_t {
         switch (slot) {
         case 0: return TagRecordBytes(s, offsetof(TagRespRecord, uii_len), 7);
         // Count times two bytes, read from slot 1 after the call. A count above 123 gives more
         // than the 246 bytes of the buffer, and then only the guard check applies to this slot.
         case 2: return 2u * s.bytes(1)[0];
         default: return 1;
         }
     },
     .goodSize = 12, .good = {1, 2, 3, 4, 5, 6, 2, 0xE2, 0x80, 1, 0xAA, 0xBB}},
    {.name = "ISO_GetTagResp", .code = 0x0061, .limitMs = 300, .sizes = {sizeof(TagRespRecord)},
     .call = [](int32_t h, Slots& s) { return Pelta_ISO_GetTagResp(h, 0x0061, s.p<TagRespRecord>(0), 300); },
     .written = [](const Slots& s, size_t) { return TagRecordBytes(s, offsetof(TagRespRecord, uii_len), 7); },
     .goodSize = 9, .good = {1, 2, 3, 4, 5, 6, 2, 0xE2, 0x80}},
    // ISO block operations: the word count is written back once the request has gone out.
    {.name = "ISO_BlockWriteTag", .code = 0x0062, .limitMs = 1500 + 20 * 3, .sizes = {2},
     .call = [](int32_t h, Slots& s) {
         // The time limit of this entry grows with the word count, 1500 + 20 * 3 = 1560 ms, and
         // its 3 matches the count that `prime` stores. A different count needs a different limit,
         // and has to stay within what kData can supply.
         return Pelta_ISO_BlockWriteTag(h, 0, kPassword, 3, 0, s.p<uint16_t>(0), kData);
     },
     .prime = [](Slots& s) { *s.p<uint16_t>(0) = 3; }, .failBytes = {2},
     .goodSize = 3, .good = {0, 3, 0xFF}},
    {.name = "ISO_BlockEraseTag", .code = 0x0063, .limitMs = 1500, .sizes = {2},
     .call = [](int32_t h, Slots& s) { return Pelta_ISO_BlockEraseTag(h, 0, kPassword, 3, 0, s.p<uint16_t>(0)); },
     .prime = [](Slots& s) { *s.p<uint16_t>(0) = 4; }, .failBytes = {2},
     .goodSize = 3, .good = {0, 4, 0xFF}},
    {.name = "ISO_BlockPermalock", .code = 0x0064, .limitMs = 1500, .sizes = {1, 252},
     .call = [](int32_t h, Slots& s) {
         // For this call `failBytes` covers both buffers in full and there is no `written`
         // function, so whatever the result, only writes outside the two buffers count as a
         // violation.
         const PermalockParam p{0, 3, 0, 2, {}};
         return Pelta_ISO_BlockPermalock(h, kPassword, &p, s.bytes(0), s.bytes(1));
     },
     .failBytes = {1, 252},
     .goodSize = 6, .good = {0xFF, 0, 1, 2, 3, 4}},
    // ISO security and link tests.
    {.name = "ISO_Sparm", .code = 0x0067, .limitMs = 2000, .sizes = {6, 12},
     .call = [](int32_t h, Slots& s) { return Pelta_ISO_Sparm(h, s.bytes(0), s.bytes(1)); },
     .goodSize = 18, .good = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12}},
    {.name = "ISO_MSAuth", .code = 0x0068, .limitMs = 1500,
     .call = [](int32_t h, Slots&) { return Pelta_ISO_MSAuth(h); }},
    {.name = "ISO_TestTrans", .code = 0x006A, .limitMs = 800, .sizes = {2, 252},
     .call = [](int32_t h, Slots& s) {
         // Slot 0 is primed with 0x1234 as for the GB test, and the good reply leads with 0x12,
         // 0x34 followed by three data bytes.
         return Pelta_ISO_TestTrans(h, 1, 2, 3, kData, s.p<uint16_t>(0), s.bytes(1));
     },
     .prime = [](Slots& s) { *s.p<uint16_t>(0) = 0x1234; },
     .goodSize = 5, .good = {0x12, 0x34, 1, 2, 3}},
    // SJC calibration.
    {.name = "CP_Init", .code = 0x00C1, .limitMs = 1500,
     .call = [](int32_t h, Slots&) { return Pelta_CP_Init(h); }},
    {.name = "CP_SensTest mode 0", .code = 0x00C2, .limitMs = 1500, .sizes = {sizeof(SensTestResult)},
     .call = [](int32_t h, Slots& s) {
         // The awaited code depends on the mode argument: mode 0 goes with 0x00C2 and mode 2 with
         // 0x00C4. Mode and code must change together, and the same holds for the kind argument of
         // the CP_Query entries.
         const SensTestParam p{0x010203, 4, 5, 6, 7, 8, 9};
         return Pelta_CP_SensTest(h, 0, &p, s.p<SensTestResult>(0));
     },
     .goodSize = 14, .good = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E}},
    {.name = "CP_SensTest mode 2", .code = 0x00C4, .limitMs = 1500, .sizes = {sizeof(SensTestResult)},
     .call = [](int32_t h, Slots& s) {
         const SensTestParam p{0x03, 4, 5, 6, 7, 8, 9};
         return Pelta_CP_SensTest(h, 2, &p, s.p<SensTestResult>(0));
     },
     .goodSize = 14, .good = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E}},
    {.name = "CP_Query kind 0", .code = 0x00C5, .limitMs = 1500, .sizes = {3},
     .call = [](int32_t h, Slots& s) { return Pelta_CP_Query(h, 0, 1, kQueryBlock, 2, 3, 4, 3, s.bytes(0)); },
     .goodSize = 3, .good = {1, 2, 3}},
    {.name = "CP_Query kind 2", .code = 0x00C7, .limitMs = 1500, .sizes = {5},
     .call = [](int32_t h, Slots& s) { return Pelta_CP_Query(h, 2, 1, kQueryBlock, 2, 3, 4, 5, s.bytes(0)); },
     .goodSize = 5, .good = {1, 2, 3, 4, 5}},
    {.name = "CP_GetSJCData", .code = 0x00C9, .limitMs = 300, .sizes = {sizeof(SjcDataRecord)},
     .call = [](int32_t h, Slots& s) { return Pelta_CP_GetSJCData(h, 1, s.p<SjcDataRecord>(0), 300); },
     .written = [](const Slots& s, size_t) -> size_t {
         // The fixed part in front of `data` plus the count byte that the call stored. Data bytes
         // beyond that count must keep the pattern.
         return offsetof(SjcDataRecord, data) + s.bytes(0)[offsetof(SjcDataRecord, count)];
     },
     .goodSize = 4, .good = {1, 5, 6, 7}},
    // Register access and watches.
    {.name = "TEST_EnterShell", .code = 0x00D1, .limitMs = 1500,
     .call = [](int32_t h, Slots&) { return Pelta_TEST_EnterShell(h); }},
    {.name = "TEST_BatchReadWriteRegs", .code = 0x00D2, .limitMs = 2000, .sizes = {sizeof(RegBatchResult)},
     .call = [](int32_t h, Slots& s) {
         // Two entries that differ in each member but the third. The count of 2 in the call has to
         // match the length of this array.
         const RegEntry e[2] = {{1, 0x10, 0, 0x1234}, {0, 0x20, 0, 0x5678}};
         return Pelta_TEST_BatchReadWriteRegs(h, 2, e, s.p<RegBatchResult>(0));
     },
     .goodSize = 4, .good = {1, 2, 3, 4}},
    {.name = "TEST_SetWatchCR", .code = 0x00D3, .limitMs = 800,
     .call = [](int32_t h, Slots&) { return Pelta_TEST_SetWatchCR(h, 1); }},
    {.name = "TEST_SwitchWatchCR", .code = 0x00D4, .limitMs = 800,
     .call = [](int32_t h, Slots&) { return Pelta_TEST_SwitchWatchCR(h, 1, 1); }},
    {.name = "TEST_ReadCRLog", .code = 0x00D5, .limitMs = 800,
     .sizes = {2, 1, kRecordCapacity * sizeof(CrLogRecord)},
     .call = [](int32_t h, Slots& s) {
         // Slot 1 works both ways: it goes in as the capacity, 5 records, and comes back as the
         // number of records delivered.
         return Pelta_TEST_ReadCRLog(h, s.p<uint16_t>(0), s.bytes(1), s.p<CrLogRecord>(2));
     },
     .prime = [](Slots& s) { s.bytes(1)[0] = kRecordCapacity; },
     .written = [](const Slots& s, size_t slot) -> size_t {
         // Slot 2 may change by as many whole records as the returned count says, measured in the
         // size of the struct and not of its form in the reply. The 2 serves both other slots: it
         // is all of slot 0 and more than the single byte of slot 1, and a value not below the
         // slot size permits the whole slot.
         return slot == 2 ? s.bytes(1)[0] * sizeof(CrLogRecord) : 2;
     },
     .goodSize = 33,
     .good = {0, 9, 5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30}},
    {.name = "TEST_SetWatchInt", .code = 0x00D6, .limitMs = 800,
     .call = [](int32_t h, Slots&) { return Pelta_TEST_SetWatchInt(h, 1); }},
    {.name = "TEST_SwitchWatchInt", .code = 0x00D7, .limitMs = 800,
     .call = [](int32_t h, Slots&) { return Pelta_TEST_SwitchWatchInt(h, 1); }},
    {.name = "TEST_ReadIntStatus", .code = 0x00D8, .limitMs = 800,
     .sizes = {2, 1, kRecordCapacity * sizeof(IntStatusRecord)},
     .call = [](int32_t h, Slots& s) {
         // Takes its slots in the same order as TEST_ReadCRLog, with the capacity primed into slot
         // 1.
         return Pelta_TEST_ReadIntStatus(h, s.p<uint16_t>(0), s.bytes(1), s.p<IntStatusRecord>(2));
     },
     .prime = [](Slots& s) { s.bytes(1)[0] = kRecordCapacity; },
     .written = [](const Slots& s, size_t slot) -> size_t {
         // Same rule as for the CR log with the other record type. In the good reply three leading
         // bytes are followed by 20 bytes for five records, so four bytes each.
         return slot == 2 ? s.bytes(1)[0] * sizeof(IntStatusRecord) : 2;
     },
     .goodSize = 23,
     .good = {0, 9, 5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
    {.name = "TEST_SetWatchFifo", .code = 0x00D9, .limitMs = 800,
     .call = [](int32_t h, Slots&) { return Pelta_TEST_SetWatchFifo(h, 1); }},
    {.name = "TEST_SwitchWatchFifo", .code = 0x00DA, .limitMs = 800,
     .call = [](int32_t h, Slots&) { return Pelta_TEST_SwitchWatchFifo(h, 1); }},
    {.name = "TEST_ReadFifo", .code = 0x00DB, .limitMs = 800, .sizes = {4, 1, kFifoCapacity},
     .call = [](int32_t h, Slots& s) { return Pelta_TEST_ReadFifo(h, s.p<uint32_t>(0), s.bytes(1), s.bytes(2)); },
     .prime = [](Slots& s) { s.bytes(1)[0] = kFifoCapacity; },
     .written = [](const Slots& s, size_t slot) -> size_t { return slot == 2 ? s.bytes(1)[0] : 4; },
     .goodSize = 22,
     .good = {1, 2, 3, 4, 17, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
    // Device log: the count is cleared once the arguments have passed.
    {.name = "TEST_SetLogLen", .code = 0x00DC, .limitMs = 800,
     .call = [](int32_t h, Slots&) { return Pelta_TEST_SetLogLen(h, 100); }},
    {.name = "TEST_GetReadLogResp", .code = 0x00DD, .limitMs = 300, .sizes = {1, 255},
     .call = [](int32_t h, Slots& s) { return Pelta_TEST_GetReadLogResp(h, s.bytes(0), s.bytes(1), 300); },
     .failBytes = {1, 0},
     .written = [](const Slots& s, size_t slot) -> size_t { return slot == 1 ? s.bytes(0)[0] : 1; },
     .goodSize = 4, .good = {3, 7, 8, 9}},
    // RF test modes.
    {.name = "TEST_SwitchSelect", .code = 0x00DE, .limitMs = 800,
     .call = [](int32_t h, Slots&) { return Pelta_TEST_SwitchSelect(h, 1); }},
    {.name = "TEST_ContinueSendData", .code = 0x00DF, .limitMs = 1100,
     .call = [](int32_t h, Slots&) { return Pelta_TEST_ContinueSendData(h, 1000, 1, 2); }},
    {.name = "TEST_Test1", .code = 0x00E1, .limitMs = 800,
     .call = [](int32_t h, Slots&) { return Pelta_TEST_Test1(h, 4, kData); }},
    // The needed size is written back when the reply does not fit.
    {.name = "TEST_Test2", .code = 0x00E2, .limitMs = 800, .sizes = {1, kTest2Capacity},
     .call = [](int32_t h, Slots& s) { return Pelta_TEST_Test2(h, 4, kData, s.bytes(0), s.bytes(1)); },
     .prime = [](Slots& s) { s.bytes(0)[0] = kTest2Capacity; }, .failBytes = {1, 0},
     .written = [](const Slots& s, size_t slot) -> size_t { return slot == 1 ? s.bytes(0)[0] : 1; },
     .goodSize = 9,
     .good = {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {.name = "TEST_TestTxPower", .code = 0x00E3, .limitMs = 400, .sizes = {1},
     .call = [](int32_t h, Slots& s) { return Pelta_TEST_TestTxPower(h, 1, 400, s.bytes(0)); },
     .goodSize = 1, .good = {1}},
    {.name = "TEST_TestSJC", .code = 0x00E4, .limitMs = 400, .sizes = {1, 1, 1, 1},
     .call = [](int32_t h, Slots& s) {
         // Four one-byte outputs in separate slots. A call that stored a wider integer through one
         // of these pointers would change the guard right behind it.
         return Pelta_TEST_TestSJC(h, 400, s.bytes(0), s.bytes(1), s.bytes(2), s.bytes(3));
     },
     .goodSize = 4, .good = {1, 2, 3, 4}},
    {.name = "TEST_TestFreqCfg", .code = 0x00E5, .limitMs = 400,
     .call = [](int32_t h, Slots&) { return Pelta_TEST_TestFreqCfg(h, 0x01020304, 400); }},
    {.name = "TEST_TestBlPower", .code = 0x00E6, .limitMs = 400, .sizes = {2},
     .call = [](int32_t h, Slots& s) { return Pelta_TEST_TestBlPower(h, 1, 400, s.p<uint16_t>(0)); },
     .goodSize = 2, .good = {1, 2}},
    {.name = "TEST_SwitchRfPower", .code = 0x00E8, .limitMs = 800,
     .call = [](int32_t h, Slots&) { return Pelta_TEST_SwitchRfPower(h, 1); }},
    {.name = "TEST_PowerScaleGet", .code = 0x00FA, .limitMs = 800, .sizes = {1, 1, 1, 1, 1, 1},
     .call = [](int32_t h, Slots& s) {
         // Each of the six values has its own slot and guards, so a write that spills over from
         // one output is seen and does not just vanish in the next one.
         return Pelta_TEST_PowerScaleGet(h, s.bytes(0), s.bytes(1), s.bytes(2), s.bytes(3), s.bytes(4),
                                         s.bytes(5));
     },
     .goodSize = 6, .good = {1, 2, 3, 4, 5, 6}},
    {.name = "TEST_PowerScaleSet", .code = 0x00F9, .limitMs = 800,
     .call = [](int32_t h, Slots&) { return Pelta_TEST_PowerScaleSet(h, 1, 2, 3, 4, 5, 6); }},
    // Sensitivity capture: the time limit applies to each reply frame.
    {.name = "TEST_TestSensitivity", .code = 0x00E7, .limitMs = 300,
     .call = [](int32_t h, Slots&) { return Pelta_TEST_TestSensitivity(h, 1, 2, 300, g_captureName); }},
};

// Follows the table by itself when entries are added or removed.
inline constexpr size_t kReplyCallCount = sizeof kReplyCalls / sizeof kReplyCalls[0];

// The pause some commands take between request and reply, and the channel wait by which a time
// limit may be noticed late.
inline constexpr uint32_t kPauseMs = 200;
// Granted to each call as tolerance on top of its limit, because a wait that is already running
// can end after the limit has passed.
inline constexpr uint32_t kChannelWaitMs = 50;

// Prepares the caller buffers of a call: the pattern everywhere, then its in/out values.
inline void Prepare(const ReplyCall& c, Slots& s)
{
    // Has to come first, since it would wipe out the in/out values that `prime` stores.
    s.Fill();
    if (c.prime != nullptr) {
        // Whoever takes the `before` copy for `Violation` must do so after this step. Otherwise
        // the primed values themselves would look like output written by a failing call.
        c.prime(s);
    }
}

// The first broken promise of a call, or null: `before` are the buffers as the call got them,
// `after` as it left them, `elapsedMs` the time it took and `waitsMs` the time that input gaps
// took of it.
inline const char* Violation(const ReplyCall& c, const Slots& before, const Slots& after, int32_t rc,
                             uint32_t elapsedMs, uint32_t waitsMs)
{
    // Relies on Pelta_ResultName to return this exact text for codes it has no name for. The
    // result code is tested first because the later checks depend on whether the call reports
    // success.
    if (std::strcmp(Pelta_ResultName(rc), "RC_UNKNOWN") == 0) {
        return "unknown result code";
    }
    // A limit of 800 ms allows 800 + 200 + 50 = 1050 ms, plus the time spent in input gaps. The
    // pause is granted to each call, whether its command takes one or not. Reaching the bound
    // exactly still passes.
    if (elapsedMs > c.limitMs + kPauseMs + kChannelWaitMs + waitsMs) {
        return "wait past the time limit";
    }
    // Visits all six slots and not only those the call uses, so that a write into an unused slot
    // is found as well.
    for (size_t i = 0; i < kMaxSlots; ++i) {
        const size_t size = c.sizes[i];
        // Checks the 32 bytes in front of the buffer and all that follows its documented end. For
        // a size of 2 the second comparison covers 576 - 32 - 2 = 542 bytes, and for a size of 0
        // the entire rest of the slot. This applies to successes and failures alike.
        if (std::memcmp(before.mem[i], after.mem[i], kGuard) != 0 ||
            std::memcmp(before.mem[i] + kGuard + size, after.mem[i] + kGuard + size, kSlotSpan - kGuard - size) != 0) {
            return "guard bytes overwritten";
        }
        // Starts from the lenient case, in which the call may rewrite its whole buffer. The
        // branches below narrow it.
        size_t mayChange = size;
        // After a failure `written` is not consulted, because the counts and lengths it reads are
        // meaningful only when the call succeeded. The fixed allowance applies instead, and it is
        // 0 for most entries.
        if (rc != RC_OK) {
            mayChange = c.failBytes[i];
        } else if (c.written != nullptr && size != 0) {
            // Gets `after`, where the call has stored its lengths. The size test above keeps
            // unused slots away from these functions, several of which ignore the slot number and
            // would answer for slot 0.
            mayChange = c.written(after, i);
        }
        // Compares the tail that must not have changed. After a successful GB_GetTagUii with a UII
        // of two bytes, that is everything from byte 13 to the end of the record. The size test
        // comes first because the length `size - mayChange` would wrap around if the allowance
        // were larger than the buffer.
        if (mayChange < size &&
            std::memcmp(before.bytes(i) + mayChange, after.bytes(i) + mayChange, size - mayChange) != 0) {
            // Both cases share one comparison, so the result code decides which of the two
            // promises is reported.
            return rc != RC_OK ? "output written on failure" : "output written past the documented bytes";
        }
    }
    // Reached only when the result code, the time and all six slots have passed.
    return nullptr;
}

}  // namespace pelta::robust
