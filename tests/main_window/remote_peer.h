// The companion program's side of the main window's remote commands, over the protocol test client.
#pragma once

#include <optional>

#include <gtest/gtest.h>

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "ipc_test_client.h"

namespace kv_test {

/// Sends a command and hands back its reply; a command that gets no reply within `timeout_ms` fails the test.
struct remote_peer {
    ipc_test_client& client;
    int timeout_ms = 3000;

    QVariant reply(const QString& command, const QVariantMap& arguments = {}) {
        const std::optional<ipc_frame_record> r = client.call(command, arguments, timeout_ms);
        EXPECT_TRUE(r.has_value()) << command.toStdString();
        return r ? r->value : QVariant(QStringLiteral("no reply"));
    }
    QVariant query(const QString& value) { return reply(QStringLiteral("Query"), {{QStringLiteral("Value"), value}}); }
    /// "DoAction" with "Name" and any more arguments; its reply is the invalid value.
    void action(const QString& name, const QVariantMap& more = {}) {
        QVariantMap arguments = more;
        arguments.insert(QStringLiteral("Name"), name);
        EXPECT_FALSE(reply(QStringLiteral("DoAction"), arguments).isValid()) << name.toStdString();
    }
};

}  // namespace kv_test
