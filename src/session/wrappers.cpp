// The session functions: each runs its engine entry point on the session's link, under the
// session's lock. Written by src/session/generate.py from pelta.h.
#include "api/commands.h"
#include "pelta/session.h"
#include "session/session.h"

PELTA_SESSION_API pelta_grl_get_info(pelta_session* s, ReaderInfo* info)
{
    return pelta::OnSession(s, pelta::cmd::GRL_GetInfo, info);
}

PELTA_SESSION_API pelta_grl_get_device_sta(pelta_session* s, uint16_t* status)
{
    return pelta::OnSession(s, pelta::cmd::GRL_GetDeviceSta, status);
}

PELTA_SESSION_API pelta_grl_reboot_device(pelta_session* s)
{
    return pelta::OnSession(s, pelta::cmd::GRL_RebootDevice);
}

PELTA_SESSION_API pelta_grl_update(pelta_session* s, uint8_t sub, uint16_t length, const uint8_t* data, uint16_t time_limit_ms)
{
    return pelta::OnSession(s, pelta::cmd::GRL_Update, sub, length, data, time_limit_ms);
}

PELTA_SESSION_API pelta_grl_recv_update(pelta_session* s, uint8_t* code, uint8_t* value, uint16_t time_limit_ms)
{
    return pelta::OnSession(s, pelta::cmd::GRL_RecvUpdate, code, value, time_limit_ms);
}

PELTA_SESSION_API pelta_grl_set_rf_power(pelta_session* s, uint8_t first, uint8_t second)
{
    return pelta::OnSession(s, pelta::cmd::GRL_SetRFPower, first, second);
}

PELTA_SESSION_API pelta_grl_get_rf_power(pelta_session* s, uint8_t* first, uint8_t* second)
{
    return pelta::OnSession(s, pelta::cmd::GRL_GetRFPower, first, second);
}

PELTA_SESSION_API pelta_grl_set_freq(pelta_session* s, const FreqParam* freq)
{
    return pelta::OnSession(s, pelta::cmd::GRL_SetFreq, freq);
}

PELTA_SESSION_API pelta_grl_get_freq(pelta_session* s, FreqParam* freq)
{
    return pelta::OnSession(s, pelta::cmd::GRL_GetFreq, freq);
}

PELTA_SESSION_API pelta_grl_set_antenna(pelta_session* s, uint8_t* antenna)
{
    return pelta::OnSession(s, pelta::cmd::GRL_SetAntenna, antenna);
}

PELTA_SESSION_API pelta_grl_get_antenna(pelta_session* s, uint8_t* antenna)
{
    return pelta::OnSession(s, pelta::cmd::GRL_GetAntenna, antenna);
}

PELTA_SESSION_API pelta_grl_set_modu(pelta_session* s, uint8_t modulation)
{
    return pelta::OnSession(s, pelta::cmd::GRL_SetModu, modulation);
}

PELTA_SESSION_API pelta_grl_get_modu(pelta_session* s, uint8_t* modulation)
{
    return pelta::OnSession(s, pelta::cmd::GRL_GetModu, modulation);
}

PELTA_SESSION_API pelta_grl_set_rfid_type(pelta_session* s, uint8_t type)
{
    return pelta::OnSession(s, pelta::cmd::GRL_SetRFIDType, type);
}

PELTA_SESSION_API pelta_grl_get_rfid_type(pelta_session* s, uint8_t* type)
{
    return pelta::OnSession(s, pelta::cmd::GRL_GetRFIDType, type);
}

PELTA_SESSION_API pelta_grl_set_duty(pelta_session* s, uint8_t duty, uint32_t word)
{
    return pelta::OnSession(s, pelta::cmd::GRL_SetDuty, duty, word);
}

PELTA_SESSION_API pelta_grl_get_duty(pelta_session* s, uint8_t* duty, uint32_t* word)
{
    return pelta::OnSession(s, pelta::cmd::GRL_GetDuty, duty, word);
}

PELTA_SESSION_API pelta_grl_set_temperature(pelta_session* s, uint8_t first, uint8_t second)
{
    return pelta::OnSession(s, pelta::cmd::GRL_SetTemperature, first, second);
}

PELTA_SESSION_API pelta_grl_get_temperature(pelta_session* s, uint8_t* first, uint8_t* second)
{
    return pelta::OnSession(s, pelta::cmd::GRL_GetTemperature, first, second);
}

PELTA_SESSION_API pelta_grl_set_sleep_time(pelta_session* s, uint16_t sleep_time, uint8_t option)
{
    return pelta::OnSession(s, pelta::cmd::GRL_SetSleepTime, sleep_time, option);
}

PELTA_SESSION_API pelta_grl_get_sleep_time(pelta_session* s, uint16_t* sleep_time)
{
    return pelta::OnSession(s, pelta::cmd::GRL_GetSleepTime, sleep_time);
}

PELTA_SESSION_API pelta_grl_save_setting(pelta_session* s)
{
    return pelta::OnSession(s, pelta::cmd::GRL_SaveSetting);
}

PELTA_SESSION_API pelta_grl_restore_setting(pelta_session* s)
{
    return pelta::OnSession(s, pelta::cmd::GRL_RestoreSetting);
}

PELTA_SESSION_API pelta_grl_rf_ic_reg(pelta_session* s, void* reg, uint8_t flag)
{
    return pelta::OnSession(s, pelta::cmd::GRL_GetRFIcReg, reg, flag);
}

PELTA_SESSION_API pelta_grl_set_network_info(pelta_session* s, uint32_t first, uint32_t second, uint32_t third, uint16_t fourth)
{
    return pelta::OnSession(s, pelta::cmd::GRL_SetNetworkInfo, first, second, third, fourth);
}

PELTA_SESSION_API pelta_grl_get_network_info(pelta_session* s, uint32_t* first, uint32_t* second, uint32_t* third, uint16_t* fourth)
{
    return pelta::OnSession(s, pelta::cmd::GRL_GetNetworkInfo, first, second, third, fourth);
}

PELTA_SESSION_API pelta_grl_select_or_sort_set(pelta_session* s, uint8_t selector, const SelectSortParam* param)
{
    return pelta::OnSession(s, pelta::cmd::GRL_SelectOrSortSet, selector, param);
}

PELTA_SESSION_API pelta_grl_select_or_sort_get(pelta_session* s, uint8_t selector, SelectSortParam* param)
{
    return pelta::OnSession(s, pelta::cmd::GRL_SelectOrSortGet, selector, param);
}

PELTA_SESSION_API pelta_grl_query_cfg_set(pelta_session* s, uint8_t selector, const uint8_t* config)
{
    return pelta::OnSession(s, pelta::cmd::GRL_QueryCfgSet, selector, config);
}

PELTA_SESSION_API pelta_grl_query_cfg_get(pelta_session* s, uint8_t selector, uint8_t* config)
{
    return pelta::OnSession(s, pelta::cmd::GRL_QueryCfgGet, selector, config);
}

PELTA_SESSION_API pelta_multi_set_rf_param(pelta_session* s, uint8_t selector, uint8_t value)
{
    return pelta::OnSession(s, pelta::cmd::Multi_SetRFParam, selector, value);
}

PELTA_SESSION_API pelta_multi_get_rf_param(pelta_session* s, uint8_t selector, uint8_t* value)
{
    return pelta::OnSession(s, pelta::cmd::Multi_GetRFParam, selector, value);
}

PELTA_SESSION_API pelta_gb_set_rf_param(pelta_session* s, const uint8_t* block)
{
    return pelta::OnSession(s, pelta::cmd::GB_SetRFParam, block);
}

PELTA_SESSION_API pelta_gb_get_rf_param(pelta_session* s, uint8_t* block)
{
    return pelta::OnSession(s, pelta::cmd::GB_GetRFParam, block);
}

PELTA_SESSION_API pelta_gb_set_sort_prm(pelta_session* s, const GbSortParam* sort)
{
    return pelta::OnSession(s, pelta::cmd::GB_SetSortPRM, sort);
}

PELTA_SESSION_API pelta_gb_get_sort_prm(pelta_session* s, GbSortParam* sort)
{
    return pelta::OnSession(s, pelta::cmd::GB_GetSortPRM, sort);
}

PELTA_SESSION_API pelta_gb_set_sort_mask(pelta_session* s, uint16_t pointer, uint8_t mask_bits, const uint8_t* mask)
{
    return pelta::OnSession(s, pelta::cmd::GB_SetSortMask, pointer, mask_bits, mask);
}

PELTA_SESSION_API pelta_gb_set_query_prm(pelta_session* s, const QueryParam* query)
{
    return pelta::OnSession(s, pelta::cmd::GB_SetQueryPRM, query);
}

PELTA_SESSION_API pelta_gb_get_query_prm(pelta_session* s, QueryParam* query)
{
    return pelta::OnSession(s, pelta::cmd::GB_GetQueryPRM, query);
}

PELTA_SESSION_API pelta_gb_set_coil_prm(pelta_session* s, uint8_t first, uint8_t second, uint8_t third)
{
    return pelta::OnSession(s, pelta::cmd::GB_SetCoilPRM, first, second, third);
}

PELTA_SESSION_API pelta_gb_get_coil_prm(pelta_session* s, uint8_t* first, uint8_t* second, uint8_t* third)
{
    return pelta::OnSession(s, pelta::cmd::GB_GetCoilPRM, first, second, third);
}

PELTA_SESSION_API pelta_gb_save_setting(pelta_session* s)
{
    return pelta::OnSession(s, pelta::cmd::GB_SaveSetting);
}

PELTA_SESSION_API pelta_gb_inventory_continue(pelta_session* s, uint8_t option, uint32_t parameter)
{
    return pelta::OnSession(s, pelta::cmd::GB_InventoryContinue, option, parameter);
}

PELTA_SESSION_API pelta_gb_get_tag_uii(pelta_session* s, TagUiiRecord* record, uint16_t time_limit_ms)
{
    return pelta::OnSession(s, pelta::cmd::GB_GetTagUii, record, time_limit_ms);
}

PELTA_SESSION_API pelta_gb_inventory_stop(pelta_session* s, uint16_t time_limit_ms)
{
    return pelta::OnSession(s, pelta::cmd::GB_InventoryStop, time_limit_ms);
}

PELTA_SESSION_API pelta_gb_read_tag(pelta_session* s, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint8_t count)
{
    return pelta::OnSession(s, pelta::cmd::GB_ReadTag, option, password, bank, address, count);
}

PELTA_SESSION_API pelta_gb_write_tag(pelta_session* s, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint8_t count, const uint8_t* data)
{
    return pelta::OnSession(s, pelta::cmd::GB_WriteTag, option, password, bank, address, count, data);
}

PELTA_SESSION_API pelta_gb_erase_tag(pelta_session* s, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint8_t count)
{
    return pelta::OnSession(s, pelta::cmd::GB_EraseTag, option, password, bank, address, count);
}

PELTA_SESSION_API pelta_gb_lock_tag(pelta_session* s, const uint8_t* password, uint8_t first, uint8_t second, uint8_t third)
{
    return pelta::OnSession(s, pelta::cmd::GB_LockTag, password, first, second, third);
}

PELTA_SESSION_API pelta_gb_kill_tag(pelta_session* s, const uint8_t* password)
{
    return pelta::OnSession(s, pelta::cmd::GB_KillTag, password);
}

PELTA_SESSION_API pelta_gb_get_read_tag_resp(pelta_session* s, TagRespRecord* record, uint8_t* count, uint8_t* data, uint16_t time_limit_ms)
{
    return pelta::OnSession(s, pelta::cmd::GB_GetReadTagResp, record, count, data, time_limit_ms);
}

PELTA_SESSION_API pelta_gb_sparm(pelta_session* s, uint8_t* first, uint8_t* second)
{
    return pelta::OnSession(s, pelta::cmd::GB_Sparm, first, second);
}

PELTA_SESSION_API pelta_gb_ms_auth(pelta_session* s)
{
    return pelta::OnSession(s, pelta::cmd::GB_MSAuth);
}

PELTA_SESSION_API pelta_gb_test_trans(pelta_session* s, uint8_t first, uint8_t second, uint16_t length, const uint8_t* data, uint16_t* value, uint8_t* out)
{
    return pelta::OnSession(s, pelta::cmd::GB_TestTrans, first, second, length, data, value, out);
}

PELTA_SESSION_API pelta_iso_set_rf_param(pelta_session* s, uint8_t selector, uint8_t value)
{
    return pelta::OnSession(s, pelta::cmd::ISO_SetRFParam, selector, value);
}

PELTA_SESSION_API pelta_iso_get_rf_param(pelta_session* s, uint8_t selector, uint8_t* value)
{
    return pelta::OnSession(s, pelta::cmd::ISO_GetRFParam, selector, value);
}

PELTA_SESSION_API pelta_iso_set_select_prm(pelta_session* s, const IsoSelectParam* select)
{
    return pelta::OnSession(s, pelta::cmd::ISO_SetSelectPRM, select);
}

PELTA_SESSION_API pelta_iso_get_select_prm(pelta_session* s, IsoSelectParam* select)
{
    return pelta::OnSession(s, pelta::cmd::ISO_GetSelectPRM, select);
}

PELTA_SESSION_API pelta_iso_set_select_mask(pelta_session* s, uint16_t pointer, uint8_t mask_bits, const uint8_t* mask)
{
    return pelta::OnSession(s, pelta::cmd::ISO_SetSelectMask, pointer, mask_bits, mask);
}

PELTA_SESSION_API pelta_iso_set_query_prm(pelta_session* s, const QueryParam* query)
{
    return pelta::OnSession(s, pelta::cmd::ISO_SetQueryPRM, query);
}

PELTA_SESSION_API pelta_iso_get_query_prm(pelta_session* s, QueryParam* query)
{
    return pelta::OnSession(s, pelta::cmd::ISO_GetQueryPRM, query);
}

PELTA_SESSION_API pelta_iso_set_coil_prm(pelta_session* s, uint8_t first, uint8_t second)
{
    return pelta::OnSession(s, pelta::cmd::ISO_SetCoilPRM, first, second);
}

PELTA_SESSION_API pelta_iso_get_coil_prm(pelta_session* s, uint8_t* first, uint8_t* second)
{
    return pelta::OnSession(s, pelta::cmd::ISO_GetCoilPRM, first, second);
}

PELTA_SESSION_API pelta_iso_save_setting(pelta_session* s)
{
    return pelta::OnSession(s, pelta::cmd::ISO_SaveSetting);
}

PELTA_SESSION_API pelta_iso_inventory_continue(pelta_session* s, uint8_t option, uint32_t parameter)
{
    return pelta::OnSession(s, pelta::cmd::ISO_InventoryContinue, option, parameter);
}

PELTA_SESSION_API pelta_iso_get_tag_uii(pelta_session* s, TagUiiRecord* record, uint16_t time_limit_ms)
{
    return pelta::OnSession(s, pelta::cmd::ISO_GetTagUii, record, time_limit_ms);
}

PELTA_SESSION_API pelta_iso_inventory_stop(pelta_session* s, uint16_t time_limit_ms)
{
    return pelta::OnSession(s, pelta::cmd::ISO_InventoryStop, time_limit_ms);
}

PELTA_SESSION_API pelta_iso_read_tag(pelta_session* s, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint8_t count)
{
    return pelta::OnSession(s, pelta::cmd::ISO_ReadTag, option, password, bank, address, count);
}

PELTA_SESSION_API pelta_iso_write_tag(pelta_session* s, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint8_t count, const uint8_t* data)
{
    return pelta::OnSession(s, pelta::cmd::ISO_WriteTag, option, password, bank, address, count, data);
}

PELTA_SESSION_API pelta_iso_lock_tag(pelta_session* s, const uint8_t* password, uint8_t first, uint8_t second)
{
    return pelta::OnSession(s, pelta::cmd::ISO_LockTag, password, first, second);
}

PELTA_SESSION_API pelta_iso_kill_tag(pelta_session* s, const uint8_t* password)
{
    return pelta::OnSession(s, pelta::cmd::ISO_KillTag, password);
}

PELTA_SESSION_API pelta_iso_get_read_tag_resp(pelta_session* s, TagRespRecord* record, uint8_t* count, uint8_t* data, uint16_t time_limit_ms)
{
    return pelta::OnSession(s, pelta::cmd::ISO_GetReadTagResp, record, count, data, time_limit_ms);
}

PELTA_SESSION_API pelta_get_tag_resp(pelta_session* s, uint16_t code, TagRespRecord* record, uint16_t time_limit_ms)
{
    return pelta::OnSession(s, pelta::cmd::ISO_GetTagResp, code, record, time_limit_ms);
}

PELTA_SESSION_API pelta_iso_block_write_tag(pelta_session* s, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint16_t* count, const uint8_t* data)
{
    return pelta::OnSession(s, pelta::cmd::ISO_BlockWriteTag, option, password, bank, address, count, data);
}

PELTA_SESSION_API pelta_iso_block_erase_tag(pelta_session* s, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint16_t* count)
{
    return pelta::OnSession(s, pelta::cmd::ISO_BlockEraseTag, option, password, bank, address, count);
}

PELTA_SESSION_API pelta_iso_block_permalock(pelta_session* s, const uint8_t* password, const PermalockParam* param, uint8_t* out_byte, uint8_t* out_data)
{
    return pelta::OnSession(s, pelta::cmd::ISO_BlockPermalock, password, param, out_byte, out_data);
}

PELTA_SESSION_API pelta_iso_sparm(pelta_session* s, uint8_t* first, uint8_t* second)
{
    return pelta::OnSession(s, pelta::cmd::ISO_Sparm, first, second);
}

PELTA_SESSION_API pelta_iso_ms_auth(pelta_session* s)
{
    return pelta::OnSession(s, pelta::cmd::ISO_MSAuth);
}

PELTA_SESSION_API pelta_iso_test_trans(pelta_session* s, uint8_t first, uint8_t second, uint16_t length, const uint8_t* data, uint16_t* value, uint8_t* out)
{
    return pelta::OnSession(s, pelta::cmd::ISO_TestTrans, first, second, length, data, value, out);
}

PELTA_SESSION_API pelta_cp_init(pelta_session* s)
{
    return pelta::OnSession(s, pelta::cmd::CP_Init);
}

PELTA_SESSION_API pelta_cp_sens_test(pelta_session* s, uint8_t mode, const SensTestParam* param, SensTestResult* result)
{
    return pelta::OnSession(s, pelta::cmd::CP_SensTest, mode, param, result);
}

PELTA_SESSION_API pelta_cp_query(pelta_session* s, uint8_t kind, uint8_t selector, const uint8_t* block, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t expected_length, uint8_t* result)
{
    return pelta::OnSession(s, pelta::cmd::CP_Query, kind, selector, block, b1, b2, b3, expected_length, result);
}

PELTA_SESSION_API pelta_cp_manu_sjc(pelta_session* s, const uint8_t* block)
{
    return pelta::OnSession(s, pelta::cmd::CP_ManuSJC, block);
}

PELTA_SESSION_API pelta_cp_auto_sjc(pelta_session* s, const uint8_t* block)
{
    return pelta::OnSession(s, pelta::cmd::CP_AutoSJC, block);
}

PELTA_SESSION_API pelta_cp_get_sjc_data(pelta_session* s, uint8_t selector, SjcDataRecord* record, int32_t time_limit_ms)
{
    return pelta::OnSession(s, pelta::cmd::CP_GetSJCData, selector, record, time_limit_ms);
}

PELTA_SESSION_API pelta_test_enter_shell(pelta_session* s)
{
    return pelta::OnSession(s, pelta::cmd::TEST_EnterShell);
}

PELTA_SESSION_API pelta_test_batch_read_write_regs(pelta_session* s, uint8_t count, const RegEntry* entries, RegBatchResult* result)
{
    return pelta::OnSession(s, pelta::cmd::TEST_BatchReadWriteRegs, count, entries, result);
}

PELTA_SESSION_API pelta_test_set_watch_cr(pelta_session* s, uint16_t setting)
{
    return pelta::OnSession(s, pelta::cmd::TEST_SetWatchCR, setting);
}

PELTA_SESSION_API pelta_test_switch_watch_cr(pelta_session* s, uint16_t setting, uint8_t on)
{
    return pelta::OnSession(s, pelta::cmd::TEST_SwitchWatchCR, setting, on);
}

PELTA_SESSION_API pelta_test_read_cr_log(pelta_session* s, uint16_t* header, uint8_t* count, CrLogRecord* records)
{
    return pelta::OnSession(s, pelta::cmd::TEST_ReadCRLog, header, count, records);
}

PELTA_SESSION_API pelta_test_set_watch_int(pelta_session* s, uint16_t setting)
{
    return pelta::OnSession(s, pelta::cmd::TEST_SetWatchInt, setting);
}

PELTA_SESSION_API pelta_test_switch_watch_int(pelta_session* s, uint8_t on)
{
    return pelta::OnSession(s, pelta::cmd::TEST_SwitchWatchInt, on);
}

PELTA_SESSION_API pelta_test_read_int_status(pelta_session* s, uint16_t* header, uint8_t* count, IntStatusRecord* records)
{
    return pelta::OnSession(s, pelta::cmd::TEST_ReadIntStatus, header, count, records);
}

PELTA_SESSION_API pelta_test_set_watch_fifo(pelta_session* s, uint16_t setting)
{
    return pelta::OnSession(s, pelta::cmd::TEST_SetWatchFifo, setting);
}

PELTA_SESSION_API pelta_test_switch_watch_fifo(pelta_session* s, uint8_t on)
{
    return pelta::OnSession(s, pelta::cmd::TEST_SwitchWatchFifo, on);
}

PELTA_SESSION_API pelta_test_read_fifo(pelta_session* s, uint32_t* header, uint8_t* count, uint8_t* data)
{
    return pelta::OnSession(s, pelta::cmd::TEST_ReadFifo, header, count, data);
}

PELTA_SESSION_API pelta_test_set_log_len(pelta_session* s, uint16_t length)
{
    return pelta::OnSession(s, pelta::cmd::TEST_SetLogLen, length);
}

PELTA_SESSION_API pelta_test_read_log(pelta_session* s)
{
    return pelta::OnSession(s, pelta::cmd::TEST_ReadLog);
}

PELTA_SESSION_API pelta_test_get_read_log_resp(pelta_session* s, uint8_t* count, uint8_t* buffer, uint16_t time_limit_ms)
{
    return pelta::OnSession(s, pelta::cmd::TEST_GetReadLogResp, count, buffer, time_limit_ms);
}

PELTA_SESSION_API pelta_test_switch_select(pelta_session* s, uint8_t value)
{
    return pelta::OnSession(s, pelta::cmd::TEST_SwitchSelect, value);
}

PELTA_SESSION_API pelta_test_continue_send_data(pelta_session* s, uint16_t duration_ms, uint8_t second, uint8_t third)
{
    return pelta::OnSession(s, pelta::cmd::TEST_ContinueSendData, duration_ms, second, third);
}

PELTA_SESSION_API pelta_test_test1(pelta_session* s, uint8_t length, const uint8_t* payload)
{
    return pelta::OnSession(s, pelta::cmd::TEST_Test1, length, payload);
}

PELTA_SESSION_API pelta_test_test2(pelta_session* s, uint8_t length, const uint8_t* payload, uint8_t* reply_length, uint8_t* reply)
{
    return pelta::OnSession(s, pelta::cmd::TEST_Test2, length, payload, reply_length, reply);
}

PELTA_SESSION_API pelta_test_test_tx_power(pelta_session* s, uint8_t setting, int32_t time_limit_ms, uint8_t* result)
{
    return pelta::OnSession(s, pelta::cmd::TEST_TestTxPower, setting, time_limit_ms, result);
}

PELTA_SESSION_API pelta_test_test_sjc(pelta_session* s, int32_t time_limit_ms, uint8_t* r0, uint8_t* r1, uint8_t* r2, uint8_t* r3)
{
    return pelta::OnSession(s, pelta::cmd::TEST_TestSJC, time_limit_ms, r0, r1, r2, r3);
}

PELTA_SESSION_API pelta_test_test_freq_cfg(pelta_session* s, uint32_t config, int32_t time_limit_ms)
{
    return pelta::OnSession(s, pelta::cmd::TEST_TestFreqCfg, config, time_limit_ms);
}

PELTA_SESSION_API pelta_test_test_bl_power(pelta_session* s, uint8_t setting, int32_t time_limit_ms, uint16_t* result)
{
    return pelta::OnSession(s, pelta::cmd::TEST_TestBlPower, setting, time_limit_ms, result);
}

PELTA_SESSION_API pelta_test_switch_rf_power(pelta_session* s, uint8_t value)
{
    return pelta::OnSession(s, pelta::cmd::TEST_SwitchRfPower, value);
}

PELTA_SESSION_API pelta_test_power_scale_get(pelta_session* s, uint8_t* s0, uint8_t* s1, uint8_t* s2, uint8_t* s3, uint8_t* s4, uint8_t* s5)
{
    return pelta::OnSession(s, pelta::cmd::TEST_PowerScaleGet, s0, s1, s2, s3, s4, s5);
}

PELTA_SESSION_API pelta_test_power_scale_set(pelta_session* s, uint8_t s0, uint8_t s1, uint8_t s2, uint8_t s3, uint8_t s4, uint8_t s5)
{
    return pelta::OnSession(s, pelta::cmd::TEST_PowerScaleSet, s0, s1, s2, s3, s4, s5);
}

PELTA_SESSION_API pelta_test_test_sensitivity(pelta_session* s, uint8_t selector, uint32_t value, int32_t time_limit_ms, const pelta_char16_t* file_name)
{
    return pelta::OnSession(s, pelta::cmd::TEST_TestSensitivity, selector, value, time_limit_ms, file_name);
}

PELTA_SESSION_API pelta_iso_get_tag_uiis(pelta_session* s, TagUiiRecord* records, uint32_t max, uint32_t* count, uint16_t time_limit_ms)
{
    return pelta::OnSession(s, pelta::cmd::ISO_GetTagUiis, records, max, count, time_limit_ms);
}

PELTA_SESSION_API pelta_gb_get_tag_uiis(pelta_session* s, TagUiiRecord* records, uint32_t max, uint32_t* count, uint16_t time_limit_ms)
{
    return pelta::OnSession(s, pelta::cmd::GB_GetTagUiis, records, max, count, time_limit_ms);
}
