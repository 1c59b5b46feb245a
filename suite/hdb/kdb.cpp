/*
 * Implements the six-part model path, the model base with its atom netlist variant, and the state
 * that holds models by name. A state finds a model by the model part of the model's path, so a
 * model needs its path set before it is added. States hold models through shared pointers, which
 * lets take_over give two states the same model objects while each keeps its own list.
 */
#include "suite/hdb/kdb.h"

#include "h/korvane_check_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/msg/msg.h"

// ---- KDB_PATH ------------------------------------------------------------------------------

KDB_PATH::KDB_PATH(std::string project, std::string revision, std::string snapshot, std::string partition,
                   std::string name_space, std::string model)
    : m_parts{std::move(project), std::move(revision), std::move(snapshot), std::move(partition),
              std::move(name_space), std::move(model)} {}

const std::string& KDB_PATH::get(NAMESPACE part) const {
    // The enumeration starts at 1, so PROJECT is element 0 and MODEL, which is 6, is element 5.
    KORVANE_CHECK_IN("SUITE", part >= PROJECT && part <= MODEL);
    return m_parts[part - PROJECT];
}

void KDB_PATH::set(NAMESPACE part, std::string value) {
    KORVANE_CHECK_IN("SUITE", part >= PROJECT && part <= MODEL);
    m_parts[part - PROJECT] = std::move(value);
}

std::string KDB_PATH::as_string() const {
    // Project and namespace are left out: two paths that differ only there give the same text,
    // while operator== still tells them apart.
    return get_revision() + "/" + get_snapshot() + "/" + get_partition() + "/" + get_model();
}

bool KDB_PATH::operator==(const KDB_PATH& o) const {
    for (int i = 0; i < 6; ++i)
        if (m_parts[i] != o.m_parts[i]) return false;
    return true;
}

// ---- Models --------------------------------------------------------------------------------

KDB_MODEL::KDB_MODEL(std::string type) : m_type(std::move(type)) {}
KDB_MODEL::~KDB_MODEL() = default;

const char* const CDB_ATOM_KDB_MODEL::s_model_type_string = "CDB_ATOM_KDB_MODEL";

CDB_ATOM_KDB_MODEL::CDB_ATOM_KDB_MODEL(CDB_ATOM_NETLIST* netlist)
    : KDB_MODEL(s_model_type_string), m_netlist(netlist) {}

// m_owned is declared before m_netlist, so it already holds the netlist when m_netlist takes the
// pointer from it.
CDB_ATOM_KDB_MODEL::CDB_ATOM_KDB_MODEL(std::unique_ptr<CDB_ATOM_NETLIST> netlist)
    : KDB_MODEL(s_model_type_string), m_owned(std::move(netlist)), m_netlist(m_owned.get()) {}

CDB_ATOM_KDB_MODEL::~CDB_ATOM_KDB_MODEL() = default;

// ---- KDB_STATE -----------------------------------------------------------------------------

KDB_MODEL* KDB_STATE::get_model(const std::string& name, bool must_exist) const {
    for (const auto& m : m_models)
        if (m->get_name() == name) return m.get();
    if (must_exist) KORVANE_FAIL_IN("SUITE", "model " + name);
    return nullptr;
}

void KDB_STATE::add_model(KDB_MODEL* model) { add_model(std::unique_ptr<KDB_MODEL>(model)); }

void KDB_STATE::add_model(std::unique_ptr<KDB_MODEL> model) {
    KORVANE_CHECK_IN("SUITE", model != nullptr);
    if (get_model(model->get_name())) KORVANE_FAIL_IN("SUITE", "!get_model(" + model->get_name() + ")");
    m_models.push_back(std::shared_ptr<KDB_MODEL>(std::move(model)));
    m_dirty = true;
}

// Replaces the whole model list but leaves the path and m_dirty alone, so taking models over does
// not count as a change.
void KDB_STATE::take_over(const KDB_STATE& other) {
    KORVANE_CHECK_IN("SUITE", &other != this);
    m_models = other.m_models;
    m_read_only = other.m_read_only;
}

bool KDB_STATE::remove_model(const std::string& name) {
    for (auto it = m_models.begin(); it != m_models.end(); ++it)
        if ((*it)->get_name() == name) {
            m_models.erase(it);
            m_dirty = true;
            return true;
        }
    return false;
}

std::vector<KDB_MODEL*> KDB_STATE::get_models() const {
    std::vector<KDB_MODEL*> out;
    out.reserve(m_models.size());
    for (const auto& m : m_models) out.push_back(m.get());
    return out;
}
