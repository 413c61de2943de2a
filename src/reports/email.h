#pragma once

#include "core/states.h"
#include "mail/transport.h"
#include "records/email_payload.h"

namespace qorvane {

// Mail through the shop's Gmail account. Every outcome is an EmailResult; the
// database lock is held only while the sending account is read.
EmailResult send_report_email(DbState& db, const MailTransport& transport, const EmailPayload& payload);
EmailResult send_custom_email(DbState& db, const MailTransport& transport, const CustomEmailPayload& payload);

}  // namespace qorvane
