#pragma once
// Report scope of fast preservation: while an object lives, every partition
// shows its full (DEFAULT) state, the full netlists are linked into their
// boxes and every partition state is read-only, so that report writers read
// the whole design even while thin states are active. The destructor puts
// everything back. With fdrgn_bbic_reporting off nothing changes; switched
// off while a scope lives, the design stays in the reporting state.
#include <memory>

class KHD_DESIGN;
struct FDRGN_BBIC_REPORT_RECORD;

class FDRGN_BBIC_REPORT {
public:
    explicit FDRGN_BBIC_REPORT(KHD_DESIGN& design);
    ~FDRGN_BBIC_REPORT();
    FDRGN_BBIC_REPORT(const FDRGN_BBIC_REPORT&) = delete;
    FDRGN_BBIC_REPORT& operator=(const FDRGN_BBIC_REPORT&) = delete;

private:
    std::unique_ptr<FDRGN_BBIC_REPORT_RECORD> m_record;
};

// The steps of the scope, open to tests.
void bbic_report_prepare(FDRGN_BBIC_REPORT_RECORD& record, KHD_DESIGN& design);
void bbic_report_relink(KHD_DESIGN& design);
void bbic_report_restore(FDRGN_BBIC_REPORT_RECORD& record);
