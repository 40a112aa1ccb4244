// The engine's entry points: one per exported function of pelta.h but the opens and the close,
// each taking the link it runs on. The compatible functions run them on the default link,
// the session functions on a session's. Written by src/session/generate.py from pelta.h.
#pragma once

#include <cstdint>

#include "pelta.h"
#include "protocol/proto.h"

namespace pelta::cmd {

int32_t GRL_GetInfo(Link link, ReaderInfo* info);
int32_t GRL_GetDeviceSta(Link link, uint16_t* status);
int32_t GRL_RebootDevice(Link link);
int32_t GRL_Update(Link link, uint8_t sub, uint16_t length, const uint8_t* data, uint16_t time_limit_ms);
int32_t GRL_RecvUpdate(Link link, uint8_t* code, uint8_t* value, uint16_t time_limit_ms);
int32_t GRL_SetRFPower(Link link, uint8_t first, uint8_t second);
int32_t GRL_GetRFPower(Link link, uint8_t* first, uint8_t* second);
int32_t GRL_SetFreq(Link link, const FreqParam* freq);
int32_t GRL_GetFreq(Link link, FreqParam* freq);
int32_t GRL_SetAntenna(Link link, uint8_t* antenna);
int32_t GRL_GetAntenna(Link link, uint8_t* antenna);
int32_t GRL_SetModu(Link link, uint8_t modulation);
int32_t GRL_GetModu(Link link, uint8_t* modulation);
int32_t GRL_SetRFIDType(Link link, uint8_t type);
int32_t GRL_GetRFIDType(Link link, uint8_t* type);
int32_t GRL_SetDuty(Link link, uint8_t duty, uint32_t word);
int32_t GRL_GetDuty(Link link, uint8_t* duty, uint32_t* word);
int32_t GRL_SetTemperature(Link link, uint8_t first, uint8_t second);
int32_t GRL_GetTemperature(Link link, uint8_t* first, uint8_t* second);
int32_t GRL_SetSleepTime(Link link, uint16_t sleep_time, uint8_t option);
int32_t GRL_GetSleepTime(Link link, uint16_t* sleep_time);
int32_t GRL_SaveSetting(Link link);
int32_t GRL_RestoreSetting(Link link);
int32_t GRL_GetRFIcReg(Link link, void* reg, uint8_t flag);
int32_t GRL_SetNetworkInfo(Link link, uint32_t first, uint32_t second, uint32_t third, uint16_t fourth);
int32_t GRL_GetNetworkInfo(Link link, uint32_t* first, uint32_t* second, uint32_t* third, uint16_t* fourth);
int32_t GRL_SelectOrSortSet(Link link, uint8_t selector, const SelectSortParam* param);
int32_t GRL_SelectOrSortGet(Link link, uint8_t selector, SelectSortParam* param);
int32_t GRL_QueryCfgSet(Link link, uint8_t selector, const uint8_t* config);
int32_t GRL_QueryCfgGet(Link link, uint8_t selector, uint8_t* config);
int32_t Multi_SetRFParam(Link link, uint8_t selector, uint8_t value);
int32_t Multi_GetRFParam(Link link, uint8_t selector, uint8_t* value);
int32_t GB_SetRFParam(Link link, const uint8_t* block);
int32_t GB_GetRFParam(Link link, uint8_t* block);
int32_t GB_SetSortPRM(Link link, const GbSortParam* sort);
int32_t GB_GetSortPRM(Link link, GbSortParam* sort);
int32_t GB_SetSortMask(Link link, uint16_t pointer, uint8_t mask_bits, const uint8_t* mask);
int32_t GB_SetQueryPRM(Link link, const QueryParam* query);
int32_t GB_GetQueryPRM(Link link, QueryParam* query);
int32_t GB_SetCoilPRM(Link link, uint8_t first, uint8_t second, uint8_t third);
int32_t GB_GetCoilPRM(Link link, uint8_t* first, uint8_t* second, uint8_t* third);
int32_t GB_SaveSetting(Link link);
int32_t GB_InventoryContinue(Link link, uint8_t option, uint32_t parameter);
int32_t GB_GetTagUii(Link link, TagUiiRecord* record, uint16_t time_limit_ms);
int32_t GB_InventoryStop(Link link, uint16_t time_limit_ms);
int32_t GB_ReadTag(Link link, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint8_t count);
int32_t GB_WriteTag(Link link, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint8_t count, const uint8_t* data);
int32_t GB_EraseTag(Link link, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint8_t count);
int32_t GB_LockTag(Link link, const uint8_t* password, uint8_t first, uint8_t second, uint8_t third);
int32_t GB_KillTag(Link link, const uint8_t* password);
int32_t GB_GetReadTagResp(Link link, TagRespRecord* record, uint8_t* count, uint8_t* data, uint16_t time_limit_ms);
int32_t GB_Sparm(Link link, uint8_t* first, uint8_t* second);
int32_t GB_MSAuth(Link link);
int32_t GB_TestTrans(Link link, uint8_t first, uint8_t second, uint16_t length, const uint8_t* data, uint16_t* value, uint8_t* out);
int32_t ISO_SetRFParam(Link link, uint8_t selector, uint8_t value);
int32_t ISO_GetRFParam(Link link, uint8_t selector, uint8_t* value);
int32_t ISO_SetSelectPRM(Link link, const IsoSelectParam* select);
int32_t ISO_GetSelectPRM(Link link, IsoSelectParam* select);
int32_t ISO_SetSelectMask(Link link, uint16_t pointer, uint8_t mask_bits, const uint8_t* mask);
int32_t ISO_SetQueryPRM(Link link, const QueryParam* query);
int32_t ISO_GetQueryPRM(Link link, QueryParam* query);
int32_t ISO_SetCoilPRM(Link link, uint8_t first, uint8_t second);
int32_t ISO_GetCoilPRM(Link link, uint8_t* first, uint8_t* second);
int32_t ISO_SaveSetting(Link link);
int32_t ISO_InventoryContinue(Link link, uint8_t option, uint32_t parameter);
int32_t ISO_GetTagUii(Link link, TagUiiRecord* record, uint16_t time_limit_ms);
int32_t ISO_InventoryStop(Link link, uint16_t time_limit_ms);
int32_t ISO_ReadTag(Link link, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint8_t count);
int32_t ISO_WriteTag(Link link, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint8_t count, const uint8_t* data);
int32_t ISO_LockTag(Link link, const uint8_t* password, uint8_t first, uint8_t second);
int32_t ISO_KillTag(Link link, const uint8_t* password);
int32_t ISO_GetReadTagResp(Link link, TagRespRecord* record, uint8_t* count, uint8_t* data, uint16_t time_limit_ms);
int32_t ISO_GetTagResp(Link link, uint16_t code, TagRespRecord* record, uint16_t time_limit_ms);
int32_t ISO_BlockWriteTag(Link link, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint16_t* count, const uint8_t* data);
int32_t ISO_BlockEraseTag(Link link, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint16_t* count);
int32_t ISO_BlockPermalock(Link link, const uint8_t* password, const PermalockParam* param, uint8_t* out_byte, uint8_t* out_data);
int32_t ISO_Sparm(Link link, uint8_t* first, uint8_t* second);
int32_t ISO_MSAuth(Link link);
int32_t ISO_TestTrans(Link link, uint8_t first, uint8_t second, uint16_t length, const uint8_t* data, uint16_t* value, uint8_t* out);
int32_t CP_Init(Link link);
int32_t CP_SensTest(Link link, uint8_t mode, const SensTestParam* param, SensTestResult* result);
int32_t CP_Query(Link link, uint8_t kind, uint8_t selector, const uint8_t* block, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t expected_length, uint8_t* result);
int32_t CP_ManuSJC(Link link, const uint8_t* block);
int32_t CP_AutoSJC(Link link, const uint8_t* block);
int32_t CP_GetSJCData(Link link, uint8_t selector, SjcDataRecord* record, int32_t time_limit_ms);
int32_t TEST_EnterShell(Link link);
int32_t TEST_BatchReadWriteRegs(Link link, uint8_t count, const RegEntry* entries, RegBatchResult* result);
int32_t TEST_SetWatchCR(Link link, uint16_t setting);
int32_t TEST_SwitchWatchCR(Link link, uint16_t setting, uint8_t on);
int32_t TEST_ReadCRLog(Link link, uint16_t* header, uint8_t* count, CrLogRecord* records);
int32_t TEST_SetWatchInt(Link link, uint16_t setting);
int32_t TEST_SwitchWatchInt(Link link, uint8_t on);
int32_t TEST_ReadIntStatus(Link link, uint16_t* header, uint8_t* count, IntStatusRecord* records);
int32_t TEST_SetWatchFifo(Link link, uint16_t setting);
int32_t TEST_SwitchWatchFifo(Link link, uint8_t on);
int32_t TEST_ReadFifo(Link link, uint32_t* header, uint8_t* count, uint8_t* data);
int32_t TEST_SetLogLen(Link link, uint16_t length);
int32_t TEST_ReadLog(Link link);
int32_t TEST_GetReadLogResp(Link link, uint8_t* count, uint8_t* buffer, uint16_t time_limit_ms);
int32_t TEST_SwitchSelect(Link link, uint8_t value);
int32_t TEST_ContinueSendData(Link link, uint16_t duration_ms, uint8_t second, uint8_t third);
int32_t TEST_Test1(Link link, uint8_t length, const uint8_t* payload);
int32_t TEST_Test2(Link link, uint8_t length, const uint8_t* payload, uint8_t* reply_length, uint8_t* reply);
int32_t TEST_TestTxPower(Link link, uint8_t setting, int32_t time_limit_ms, uint8_t* result);
int32_t TEST_TestSJC(Link link, int32_t time_limit_ms, uint8_t* r0, uint8_t* r1, uint8_t* r2, uint8_t* r3);
int32_t TEST_TestFreqCfg(Link link, uint32_t config, int32_t time_limit_ms);
int32_t TEST_TestBlPower(Link link, uint8_t setting, int32_t time_limit_ms, uint16_t* result);
int32_t TEST_SwitchRfPower(Link link, uint8_t value);
int32_t TEST_PowerScaleGet(Link link, uint8_t* s0, uint8_t* s1, uint8_t* s2, uint8_t* s3, uint8_t* s4, uint8_t* s5);
int32_t TEST_PowerScaleSet(Link link, uint8_t s0, uint8_t s1, uint8_t s2, uint8_t s3, uint8_t s4, uint8_t s5);
int32_t TEST_TestSensitivity(Link link, uint8_t selector, uint32_t value, int32_t time_limit_ms, const pelta_char16_t* file_name);

// The bulk collectors, which only the session API offers.
int32_t ISO_GetTagUiis(Link link, TagUiiRecord* records, uint32_t max, uint32_t* count, uint16_t time_limit_ms);
int32_t GB_GetTagUiis(Link link, TagUiiRecord* records, uint32_t max, uint32_t* count, uint16_t time_limit_ms);

}  // namespace pelta::cmd
