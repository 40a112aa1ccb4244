// Reader settings: config show/get/set/save/restore/export/import, network, select and sort rules,
// query parameters and the link parameters of both air interfaces.

#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>

#include "client_settings.h"
#include "console.h"
#include "console_os.h"

namespace console {

namespace {

using Values = client::SettingValues;
using client::Setting;

constexpr uint64_t k32 = 0xFFFFFFFF;

const std::vector<Setting>& Settings() { return client::Settings(); }
const Setting& Find(const std::string& name) { return client::FindSetting(name); }

Values Read(const Setting& s)
{
    Values v;
    Check(s.get(Reader(), v), fmt::format("reading {}", s.what));
    return v;
}

void Write(const Setting& s, const Values& v) { Check(s.set(Reader(), v), fmt::format("setting {}", s.what)); }

json ValuesJson(const Setting& s, const Values& v)
{
    json j = json::object();
    for (size_t i = 0; i < s.fields.size(); ++i) {
        j[s.fields[i].name] = v[i];
    }
    return j;
}

// The human line of one setting: "first=30 second=30".
std::string ValuesText(const json& j)
{
    std::string line;
    for (const auto& [k, v] : j.items()) {
        line += fmt::format("{}{}={}", line.empty() ? "" : " ", k, v.is_number() ? v.dump() : v.get<std::string>());
    }
    return line;
}

void EmitSettings(const json& all)
{
    if (S().json) {
        Emit(all);
        return;
    }
    for (const auto& [name, v] : all.items()) {
        Print("{:<14} {}\n", Bold(name), v.contains("error") ? Red(v["error"].get<std::string>()) : ValuesText(v));
    }
}

// Every setting; a setting the reader refuses is shown with its error. `failed` counts them.
json ReadAll(int& failed)
{
    json all = json::object();
    failed = 0;
    for (const auto& s : Settings()) {
        try {
            all[s.name] = ValuesJson(s, Read(s));
        } catch (const ReaderError& e) {
            if (e.rc == RC_READ_FAILED || e.rc == RC_WRITE_FAILED || e.rc == RC_CONNECTION_RESET ||
                e.rc == RC_NOT_CONNECTED) {
                throw;  // the link is gone: nothing further can be read
            }
            all[s.name] = json{{"error", Pelta_ResultName(e.rc)}};
            Note(fmt::format("{} failed: {} ({}): {}", e.what, Pelta_ResultName(e.rc), e.rc, Pelta_ResultText(e.rc)));
            ++failed;
        }
    }
    return all;
}

int ConfigShow()
{
    int failed = 0;
    const json all = ReadAll(failed);
    EmitSettings(all);
    if (failed > 0) {
        Note(fmt::format("{} settings could not be read", failed));
        return kExitFailed;
    }
    return kExitOk;
}

int ConfigGet(const std::string& name)
{
    const Setting& s = Find(name);
    EmitSettings(json{{s.name, ValuesJson(s, Read(s))}});
    return kExitOk;
}

int ConfigSet(const std::string& name, const std::vector<std::string>& text)
{
    const Setting& s = Find(name);
    const Values v = client::SettingValuesOf(s, text);
    Write(s, v);
    EmitSettings(json{{s.name, ValuesJson(s, Read(s))}});
    return kExitOk;
}

int ConfigExport(const std::string& file)
{
    int failed = 0;
    const json all = ReadAll(failed);
    if (failed > 0) {
        EmitSettings(all);
        throw ReaderError{RC_INVALID_PARAM, fmt::format("exporting ({} settings could not be read)", failed)};
    }
    if (file == "-") {  // the file's text on stdout, to pipe or redirect
        Print("{}\n", all.dump(2));
        return kExitOk;
    }
    std::ofstream out(file);
    if (!out) {
        throw UsageError{fmt::format("cannot write {}: {}", file, std::strerror(errno))};
    }
    out << all.dump(2) << "\n";
    Emit(json{{"exported", file}, {"settings", all.size()}});
    return kExitOk;
}

// Reads a settings file and checks all of it: names, fields and ranges. Numbers may be JSON numbers
// or strings ("0x1E").
std::vector<std::pair<const Setting*, Values>> LoadSettings(const std::string& file)
{
    std::ifstream in;
    if (file != "-") {
        in.open(file);
        if (!in) {
            throw UsageError{fmt::format("cannot read {}: {}", file, std::strerror(errno))};
        }
    }
    json all;
    try {
        all = file == "-" ? json::parse(std::cin) : json::parse(in);
    } catch (const json::parse_error& e) {
        throw UsageError{fmt::format("{} is not JSON: {}", file, e.what())};
    }
    if (!all.is_object()) {
        throw UsageError{fmt::format("{} must hold one JSON object of settings, as config export writes", file)};
    }
    std::vector<std::pair<const Setting*, Values>> plan;
    for (const auto& [name, value] : all.items()) {
        const Setting& s = Find(name);
        if (!value.is_object()) {
            throw UsageError{fmt::format("{}: {} must be an object of its fields", file, name)};
        }
        Values v;
        for (const auto& f : s.fields) {
            if (!value.contains(f.name)) {
                throw UsageError{fmt::format("{}: {} lacks its field {}", file, name, f.name)};
            }
            const json& x = value[f.name];
            const std::string what = fmt::format("{}: {}.{}", file, name, f.name);
            if (x.is_number_unsigned()) {
                if (x.get<uint64_t>() > f.max) {
                    throw UsageError{fmt::format("{} must be at most {}, not {}", what, f.max, x.dump())};
                }
                v.push_back(x.get<uint64_t>());
            } else if (x.is_string()) {
                v.push_back(NumberIn(x.get<std::string>(), 0, f.max, what));
            } else {
                throw UsageError{fmt::format("{} must be a number from 0 to {}, not {}", what, f.max, x.dump())};
            }
        }
        for (const auto& [k, unused] : value.items()) {
            bool known = false;
            for (const auto& f : s.fields) {
                known = known || k == f.name;
            }
            if (!known) {
                throw UsageError{fmt::format("{}: {} has no field {}", file, name, k)};
            }
        }
        plan.emplace_back(&s, v);
    }
    return plan;
}

int ConfigImport(const std::string& file)
{
    const auto plan = LoadSettings(file);  // all of it checked before anything is written
    json done = json::array();
    for (const auto& [s, v] : plan) {
        Write(*s, v);
        done.push_back(s->name);
    }
    Emit(json{{"imported", file}, {"settings", done}});
    return kExitOk;
}

// ---- network --------------------------------------------------------------------------------

uint32_t Ipv4(const std::string& text, const char* what)
{
    if (const auto a = os::ParseIpv4(text)) {
        return *a;
    }
    return static_cast<uint32_t>(NumberIn(text, 0, k32, what));
}

std::string Dotted(uint32_t v)
{
    return fmt::format("{}.{}.{}.{}", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

struct NetworkOptions {
    std::string address, netmask, gateway;
    std::optional<uint32_t> port;
};

json NetworkJson(uint32_t a, uint32_t m, uint32_t g, uint16_t p)
{
    return json{{"address", Dotted(a)}, {"netmask", Dotted(m)}, {"gateway", Dotted(g)}, {"port", p}};
}

int NetworkShow()
{
    uint32_t a = 0, m = 0, g = 0;
    uint16_t p = 0;
    Check(pelta_grl_get_network_info(Reader(), &a, &m, &g, &p), "reading the network settings");
    Emit(NetworkJson(a, m, g, p));
    return kExitOk;
}

int NetworkSet(const NetworkOptions& o)
{
    // Check every value before the reader is asked anything.
    std::optional<uint32_t> na, nm, ng;
    if (!o.address.empty()) na = Ipv4(o.address, "--address");
    if (!o.netmask.empty()) nm = Ipv4(o.netmask, "--netmask");
    if (!o.gateway.empty()) ng = Ipv4(o.gateway, "--gateway");
    if (!na && !nm && !ng && !o.port) {
        throw UsageError{"network set needs at least one of --address, --netmask, --gateway and --port"};
    }
    uint32_t a = 0, m = 0, g = 0;
    uint16_t p = 0;
    Check(pelta_grl_get_network_info(Reader(), &a, &m, &g, &p), "reading the network settings");
    a = na.value_or(a);
    m = nm.value_or(m);
    g = ng.value_or(g);
    p = o.port ? static_cast<uint16_t>(*o.port) : p;
    Confirm(fmt::format("set the reader's network to address {}, netmask {}, gateway {}, port {} (a wrong one can "
                        "leave it unreachable)",
                        Dotted(a), Dotted(m), Dotted(g), p));
    Check(pelta_grl_set_network_info(Reader(), a, m, g, p), "setting the network settings");
    Emit(NetworkJson(a, m, g, p));
    return kExitOk;
}

// ---- select and sort ------------------------------------------------------------------------

struct MaskOptions {
    uint32_t pointer = 0;
    std::string mask;              // hex
    std::optional<uint32_t> bits;  // default: 8 bits a mask byte
};

std::vector<uint8_t> MaskBytes(const MaskOptions& o, size_t maxBytes, uint8_t* bits)
{
    const auto mask = ParseHex(o.mask, "--mask");
    const uint32_t b = o.bits.value_or(static_cast<uint32_t>(8 * mask.size()));
    if (mask.size() > maxBytes || b > 255 || (b + 7) / 8 != mask.size()) {
        throw UsageError{fmt::format("--mask holds {} bytes, --bits {} needs {} (at most {} bytes)", mask.size(), b,
                                     (b + 7) / 8, maxBytes)};
    }
    *bits = static_cast<uint8_t>(b);
    return mask;
}

// The library takes a mask pointer even for an empty mask, and a vector holds none when empty.
const uint8_t* MaskPointer(const std::vector<uint8_t>& mask)
{
    static const uint8_t kNone = 0;
    return mask.empty() ? &kNone : mask.data();
}

struct RuleOptions {
    uint32_t selector = 0;
    std::string control = "00000000";
    MaskOptions mask;
};

json RuleJson(const SelectSortParam& p)
{
    return json{{"control", Hex(p.control, 4)},
                {"pointer", p.pointer},
                {"bits", p.mask_bits},
                {"mask", Hex(p.mask, (p.mask_bits + 7u) / 8u)}};
}

int RuleGet(uint32_t selector)
{
    SelectSortParam p{};
    Check(pelta_grl_select_or_sort_get(Reader(), static_cast<uint8_t>(selector), &p), "reading the rule");
    json j = RuleJson(p);
    j["selector"] = selector;
    Emit(j);
    return kExitOk;
}

int RuleSet(const RuleOptions& o)
{
    SelectSortParam p{};
    const auto control = ParseHex(o.control, "--control");
    if (control.size() != 4) {
        throw UsageError{"--control takes four bytes, 8 hex digits"};
    }
    std::memcpy(p.control, control.data(), 4);
    p.pointer = static_cast<uint16_t>(o.mask.pointer);
    const auto mask = MaskBytes(o.mask, sizeof p.mask, &p.mask_bits);
    std::memcpy(p.mask, mask.data(), mask.size());
    Check(pelta_grl_select_or_sort_set(Reader(), static_cast<uint8_t>(o.selector), &p), "setting the rule");
    return RuleGet(o.selector);
}

struct IsoSelectOptions {
    uint32_t lead = 0, flag = 0, target = 0, action = 0, bank = 1;
    MaskOptions mask;
};

int IsoSelectGet()
{
    IsoSelectParam p{};
    Check(pelta_iso_get_select_prm(Reader(), &p), "reading the ISO select parameters");
    Emit(json{{"lead", p.lead}, {"flag", p.flag}, {"target", p.target}, {"action", p.action}, {"bank", p.bank},
              {"pointer", p.pointer}, {"bits", p.mask_bits}, {"mask", Hex(p.mask, (p.mask_bits + 7u) / 8u)}});
    return kExitOk;
}

int IsoSelectSet(const IsoSelectOptions& o)
{
    IsoSelectParam p{};
    p.lead = static_cast<uint8_t>(o.lead);
    p.flag = static_cast<uint8_t>(o.flag);
    p.target = static_cast<uint8_t>(o.target);
    p.action = static_cast<uint8_t>(o.action);
    p.bank = static_cast<uint8_t>(o.bank);
    p.pointer = static_cast<uint16_t>(o.mask.pointer);
    const auto mask = MaskBytes(o.mask, sizeof p.mask, &p.mask_bits);
    std::memcpy(p.mask, mask.data(), mask.size());
    Check(pelta_iso_set_select_prm(Reader(), &p), "setting the ISO select parameters");
    return IsoSelectGet();
}

int IsoSelectMask(const MaskOptions& o)
{
    uint8_t bits = 0;
    const auto mask = MaskBytes(o, 32, &bits);
    Check(pelta_iso_set_select_mask(Reader(), static_cast<uint16_t>(o.pointer), bits, MaskPointer(mask)),
          "setting the ISO select mask");
    return IsoSelectGet();
}

struct GbSortOptions {
    uint32_t target = 0, rule = 0, bank = 1;
    MaskOptions mask;
};

int GbSortGet()
{
    GbSortParam p{};
    Check(pelta_gb_get_sort_prm(Reader(), &p), "reading the GB sort parameters");
    Emit(json{{"target", p.target}, {"rule", p.rule}, {"bank", p.bank}, {"pointer", p.pointer},
              {"bits", p.mask_bits}, {"mask", Hex(p.mask, std::min<size_t>((p.mask_bits + 7u) / 8u, 249))}});
    return kExitOk;
}

int GbSortSet(const GbSortOptions& o)
{
    GbSortParam p{};
    p.target = static_cast<uint8_t>(o.target);
    p.rule = static_cast<uint8_t>(o.rule);
    p.bank = static_cast<uint8_t>(o.bank);
    p.pointer = static_cast<uint16_t>(o.mask.pointer);
    const auto mask = MaskBytes(o.mask, 32, &p.mask_bits);
    std::memcpy(p.mask, mask.data(), mask.size());
    Check(pelta_gb_set_sort_prm(Reader(), &p), "setting the GB sort parameters");
    return GbSortGet();
}

int GbSortMask(const MaskOptions& o)
{
    uint8_t bits = 0;
    const auto mask = MaskBytes(o, 32, &bits);
    Check(pelta_gb_set_sort_mask(Reader(), static_cast<uint16_t>(o.pointer), bits, MaskPointer(mask)),
          "setting the GB sort mask");
    return GbSortGet();
}

void AddMaskOptions(CLI::App* sub, MaskOptions& m)
{
    sub->add_option("--pointer", m.pointer, "Bit pointer of the mask")->transform(Num(0, 65535));
    sub->add_option("--mask", m.mask, "Mask bytes in hex (empty for none)")->type_name("HEX");
    sub->add_option("--bits", m.bits, "Mask length in bits (default 8 a mask byte)")->transform(Num(0, 255));
}

// ---- query configuration, RF parameters, link saves ------------------------------------------

int QueryCfg(uint32_t selector, const std::vector<uint32_t>& bytes)
{
    pelta_session* const h = Reader();
    if (!bytes.empty()) {
        if (bytes.size() != 3) {
            throw UsageError{"query cfg takes SELECTOR and three bytes, or SELECTOR alone to read"};
        }
        const uint8_t cfg[3] = {static_cast<uint8_t>(bytes[0]), static_cast<uint8_t>(bytes[1]),
                                static_cast<uint8_t>(bytes[2])};
        Check(pelta_grl_query_cfg_set(h, static_cast<uint8_t>(selector), cfg), "setting the query configuration");
    }
    uint8_t cfg[3] = {};
    Check(pelta_grl_query_cfg_get(h, static_cast<uint8_t>(selector), cfg), "reading the query configuration");
    Emit(json{{"selector", selector}, {"config", json::array({cfg[0], cfg[1], cfg[2]})}});
    return kExitOk;
}

int RfParam(bool iso, uint32_t selector, std::optional<uint32_t> value)
{
    pelta_session* const h = Reader();
    const auto sel = static_cast<uint8_t>(selector);
    if (value) {
        Check(iso ? pelta_iso_set_rf_param(h, sel, static_cast<uint8_t>(*value))
                  : pelta_multi_set_rf_param(h, sel, static_cast<uint8_t>(*value)),
              "setting the RF parameter");
    }
    uint8_t v = 0;
    Check(iso ? pelta_iso_get_rf_param(h, sel, &v) : pelta_multi_get_rf_param(h, sel, &v), "reading the RF parameter");
    Emit(json{{"selector", selector}, {"value", v}});
    return kExitOk;
}

// query get|set for one air interface through its setting.
int QueryPrm(bool gb, const std::vector<std::string>& values)
{
    const std::string name = gb ? "gb-query" : "iso-query";
    return values.empty() ? ConfigGet(name) : ConfigSet(name, values);
}

}  // namespace

void AddConfigCommands(CLI::App& app)
{
    std::string names;
    for (const auto& s : Settings()) {
        names += fmt::format("  {:<12} {}:", s.name, s.help);
        for (const auto& f : s.fields) {
            names += fmt::format(" {}", f.name);
        }
        for (const auto& f : s.setOnly) {
            names += fmt::format(" [{}]", f.name);
        }
        names += "\n";
    }
    auto* config = app.add_subcommand("config", "The reader's settings: show, get, set, save, restore, export, import");
    config->require_subcommand(1);
    config->footer("Settings (values in this order):\n" + names);

    On(config->add_subcommand("show", "Every setting, in one table or one JSON object"), ConfigShow);

    auto name = std::make_shared<std::string>();
    auto values = std::make_shared<std::vector<std::string>>();
    auto* get = config->add_subcommand("get", "One setting");
    get->add_option("NAME", *name, "The setting (see config --help)")->required();
    On(get, [name] { return ConfigGet(*name); });

    auto* set = config->add_subcommand("set", "Set one setting: NAME and its values in order");
    set->add_option("NAME", *name, "The setting (see config --help)")->required();
    set->add_option("VALUE", *values, "Its values, decimal or 0x hex")->required();
    On(set, [name, values] { return ConfigSet(*name, *values); });

    On(config->add_subcommand("save", "Have the reader store its current settings"), [] {
        Check(pelta_grl_save_setting(Reader()), "saving the settings");
        Emit(json{{"saved", true}});
        return kExitOk;
    });
    On(config->add_subcommand("restore", "Have the reader bring back its stored settings"), [] {
        Confirm("replace the reader's current settings with its stored ones");
        Check(pelta_grl_restore_setting(Reader()), "restoring the settings");
        Emit(json{{"restored", true}});
        return kExitOk;
    });
    auto file = std::make_shared<std::string>();
    auto* exp = config->add_subcommand("export", "Write every setting to FILE as JSON");
    exp->add_option("FILE", *file, "The JSON file to write, - for stdout")->required();
    On(exp, [file] { return ConfigExport(*file); });
    auto* imp = config->add_subcommand("import", "Set the settings of a JSON FILE (all checked before any is set)");
    imp->add_option("FILE", *file, "The JSON file, as config export writes it, - for stdin")
        ->required()
        ->check(CLI::Validator(
            [](std::string& value) { return value == "-" ? std::string() : CLI::ExistingFile(value); }, ""));
    On(imp, [file] { return ConfigImport(*file); });

    // network
    auto* net = app.add_subcommand("network", "The reader's network settings");
    net->require_subcommand(1);
    On(net->add_subcommand("show", "Address, netmask, gateway and port"), NetworkShow);
    auto no = std::make_shared<NetworkOptions>();
    auto* nset = net->add_subcommand("set", "Change some of them; the others keep their values");
    nset->add_option("--address", no->address, "IPv4 address")->type_name("A.B.C.D");
    nset->add_option("--netmask", no->netmask, "IPv4 netmask")->type_name("A.B.C.D");
    nset->add_option("--gateway", no->gateway, "IPv4 gateway")->type_name("A.B.C.D");
    nset->add_option("--port", no->port, "TCP port")->transform(Num(0, 65535));
    On(nset, [no] { return NetworkSet(*no); });

    // select (ISO) and sort (GB) parameters, and the reader's select/sort rules
    auto* sel = app.add_subcommand("select", "ISO select parameters, and the reader's select/sort rules");
    sel->require_subcommand(1);
    On(sel->add_subcommand("get", "The ISO select parameters"), IsoSelectGet);
    auto so = std::make_shared<IsoSelectOptions>();
    auto* sset = sel->add_subcommand("set", "Set the ISO select parameters");
    sset->add_option("--lead", so->lead, "Lead byte")->transform(Num(0, 255));
    sset->add_option("--flag", so->flag, "Flag")->transform(Num(0, 1));
    sset->add_option("--target", so->target, "Target")->transform(Num(0, 7));
    sset->add_option("--action", so->action, "Action")->transform(Num(0, 7));
    sset->add_option("--bank", so->bank, "Memory bank")->transform(Num(0, 255));
    AddMaskOptions(sset, so->mask);
    On(sset, [so] { return IsoSelectSet(*so); });
    auto sm = std::make_shared<MaskOptions>();
    auto* smask = sel->add_subcommand("mask", "Set the ISO select mask alone");
    AddMaskOptions(smask, *sm);
    On(smask, [sm] { return IsoSelectMask(*sm); });
    auto ro = std::make_shared<RuleOptions>();
    auto* rget = sel->add_subcommand("rule-get", "One select/sort rule of the reader");
    rget->add_option("SELECTOR", ro->selector, "Rule selector")->required()->transform(Num(0, 255));
    On(rget, [ro] { return RuleGet(ro->selector); });
    auto* rset = sel->add_subcommand("rule-set", "Set one select/sort rule of the reader");
    rset->add_option("SELECTOR", ro->selector, "Rule selector")->required()->transform(Num(0, 255));
    rset->add_option("--control", ro->control, "Four control bytes, 8 hex digits")->capture_default_str();
    AddMaskOptions(rset, ro->mask);
    On(rset, [ro] { return RuleSet(*ro); });

    auto* sort = app.add_subcommand("sort", "GB sort parameters");
    sort->require_subcommand(1);
    On(sort->add_subcommand("get", "The GB sort parameters"), GbSortGet);
    auto go = std::make_shared<GbSortOptions>();
    auto* gset = sort->add_subcommand("set", "Set the GB sort parameters");
    gset->add_option("--target", go->target, "Target")->transform(Num(0, 4));
    gset->add_option("--rule", go->rule, "Rule")->transform(Num(0, 3));
    gset->add_option("--bank", go->bank, "Memory bank")->transform(Num(0, 255));
    AddMaskOptions(gset, go->mask);
    On(gset, [go] { return GbSortSet(*go); });
    auto gm = std::make_shared<MaskOptions>();
    auto* gmask = sort->add_subcommand("mask", "Set the GB sort mask alone");
    AddMaskOptions(gmask, *gm);
    On(gmask, [gm] { return GbSortMask(*gm); });

    // query
    auto* query = app.add_subcommand("query", "Query parameters of both air interfaces, and the query configuration");
    query->require_subcommand(1);
    auto qgb = std::make_shared<bool>(false);
    auto qvalues = std::make_shared<std::vector<std::string>>();
    auto* qget = query->add_subcommand("get", "The ISO query parameters (GB with --gb): sel session target");
    qget->add_flag("--gb", *qgb, "GB/T 29768");
    On(qget, [qgb] { return QueryPrm(*qgb, {}); });
    auto* qset = query->add_subcommand("set", "Set SEL (0..3) SESSION (0..3) TARGET (0..1)");
    qset->add_flag("--gb", *qgb, "GB/T 29768");
    qset->add_option("SEL SESSION TARGET", *qvalues, "The three values")->required()->expected(3);
    On(qset, [qgb, qvalues] { return QueryPrm(*qgb, *qvalues); });
    auto qsel = std::make_shared<uint32_t>(0);
    auto qbytes = std::make_shared<std::vector<uint32_t>>();
    auto* qcfg = query->add_subcommand("cfg", "Read the query configuration SELECTOR, or set it to three bytes");
    qcfg->add_option("SELECTOR", *qsel, "Configuration selector")->required()->transform(Num(0, 255));
    qcfg->add_option("BYTES", *qbytes, "Three bytes to set")->transform(Num(0, 255));
    On(qcfg, [qsel, qbytes] { return QueryCfg(*qsel, *qbytes); });

    // link parameters
    auto* link = app.add_subcommand("link", "Link parameters of the air interfaces: RF parameters, coils, saves");
    link->require_subcommand(1);
    auto lsel = std::make_shared<uint32_t>(0);
    auto lval = std::make_shared<std::optional<uint32_t>>();
    auto liso = std::make_shared<bool>(false);
    auto* rf = link->add_subcommand("rf-param", "Read RF parameter SELECTOR, or set it to VALUE");
    rf->add_option("SELECTOR", *lsel, "Parameter selector")->required()->transform(Num(0, 255));
    rf->add_option("VALUE", *lval, "Value to set")->transform(Num(0, 255));
    rf->add_flag("--iso", *liso, "Through the ISO entry points (the same exchange)");
    On(rf, [lsel, lval, liso] { return RfParam(*liso, *lsel, *lval); });
    auto lvalues = std::make_shared<std::vector<std::string>>();
    auto lgb = std::make_shared<bool>(false);
    auto* coil = link->add_subcommand("coil", "Read the coil parameters (ISO two bytes, GB three), or set them");
    coil->add_flag("--gb", *lgb, "GB/T 29768");
    coil->add_option("BYTES", *lvalues, "Bytes to set");
    On(coil, [lgb, lvalues] {
        const std::string n = *lgb ? "gb-coil" : "iso-coil";
        return lvalues->empty() ? ConfigGet(n) : ConfigSet(n, *lvalues);
    });
    auto* gbrf = link->add_subcommand("gb-rf-param", "Read the GB RF parameter block, or set its five bytes");
    gbrf->add_option("BYTES", *lvalues, "Five bytes to set");
    On(gbrf, [lvalues] { return lvalues->empty() ? ConfigGet("gb-rf-param") : ConfigSet("gb-rf-param", *lvalues); });
    auto* lsave = link->add_subcommand("save", "Have the reader store its ISO link parameters (GB with --gb)");
    lsave->add_flag("--gb", *lgb, "GB/T 29768");
    On(lsave, [lgb] {
        Check(*lgb ? pelta_gb_save_setting(Reader()) : pelta_iso_save_setting(Reader()), "saving the link parameters");
        Emit(json{{"saved", true}, {"air", *lgb ? "gb" : "iso"}});
        return kExitOk;
    });
}

}  // namespace console
