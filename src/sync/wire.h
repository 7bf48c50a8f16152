// Reading the host's answers strictly: a required key missing, a value of another JSON type, or
// a key given twice in one object makes the answer invalid. Keys not known are ignored; an
// optional key may be absent or null.
#pragma once

#include <stdexcept>
#include <string>

#include "records/lan_sync.h"
#include "records/report_sync.h"

namespace kalvix::sync {

class WireError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

records::PatientSyncResponse parse_patient_sync_response(const std::string& body);
// The report feed's answers as a reports installation reads them.
records::ReportFeedResponse parse_report_feed_response(const std::string& body);
records::AuditFeedResponse parse_audit_feed_response(const std::string& body);
records::DoctorSyncResponse parse_doctor_sync_response(const std::string& body);

// The JSON text of a pulled row, kept with a clash, and read back from it.
std::string to_payload(const records::SyncPatient& p);
std::string to_payload(const records::SyncDoctor& d);
std::string to_payload(const records::SyncLookup& l);
records::SyncPatient patient_from_payload(const std::string& payload);
records::SyncDoctor doctor_from_payload(const std::string& payload);
records::SyncLookup lookup_from_payload(const std::string& payload);

}  // namespace kalvix::sync
