// The remote-control channel on loopback: one Query round trip, a burst of 1000 commands run at the channel's
// 5 ms pacing, and the refusal of a frame that announces 100 MB (time until the peer is dropped, and how much the
// process's peak resident memory grew meanwhile).
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <kv/ipc/ipc_v2_client.h>
#include <kv/ipc/ipc_v2_server.h>

#include "ipc_test_client.h"
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using kv_test::ipc_test_client;

// Runs a command server and its clients inside one process over loopback. Each benchmark owns a
// served_channel on a free port, connects to it, and uses wait_until to wait for a state of the
// connection or for replies. The oversized-frame case writes to a raw socket from a second thread,
// while the main thread watches the server and reads memory figures from /proc. Qt's messages are
// discarded throughout, so they do not mix with the results.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

struct served_channel {
    served_channel() : port(ipc_test_client::free_port()), name(ipc_test_client::name_for_port(port)) {
        server.register_command(
            "Query", [](const QVariantMap&) { return QVariant(QStringLiteral("2.6.7")); }, kv::ipc_v2::start::at_once);
        server.listen(name, false);
    }
    // Declared before name because members are initialized in declaration order and name is
    // derived from port.
    quint16 port;
    QString name;
    kv::ipc_v2_server server;
};

// kB figure of a /proc/self/status line.
long status_kb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        // The key must start the line and include its colon. stol skips the padding and stops at
        // the unit, so "VmHWM:   20480 kB" gives 20480; a key that is not found gives 0.
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
    }
    return 0;
}

void BM_query_round_trip(benchmark::State& state) {
    served_channel channel;
    kv::ipc_v2_client client;
    if (!client.connect_to_server(channel.name)) state.SkipWithError("no connection");
    ipc_test_client::wait_until([&] { return channel.server.is_connected(); }, 3000);
    for (auto _ : state) {
        const QVariant reply = client.call("Query", {{"Value", "Version"}}, 3000);
        if (!reply.isValid()) state.SkipWithError("no reply");
    }
}

void BM_1000_queued_commands(benchmark::State& state) {
    served_channel channel;
    const int count = 1000;
    QByteArray burst;
    // Built once outside the timing. Each iteration sends it through a new client, so the count of
    // reply frames starts over.
    for (int id = 1; id <= count; ++id) burst += ipc_test_client::command_frame(id, "Query", {{"Value", "Version"}});
    for (auto _ : state) {
        ipc_test_client client;
        client.connect_to(channel.port);
        client.send_raw(burst);
        if (!ipc_test_client::wait_until([&] { return client.frames().size() == count; }, 60000)) {
            state.SkipWithError("replies missing");
        }
    }
}

void BM_reject_100mb_frame(benchmark::State& state) {
    served_channel channel;
    const qint64 announced = 100'000'000;
    long growth_kb = 0;
    long long sent_total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        { std::ofstream("/proc/self/clear_refs") << "5"; }  // peak resident memory starts again from now
        // Read after the stream above has closed, and so flushed, its write.
        const long rss_before = status_kb("VmRSS:");
        std::atomic<bool> done{false};
        std::atomic<long long> sent{0};
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(channel.port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        state.ResumeTiming();

        // The sender announces the frame, then keeps writing its payload until the server drops it.
        std::thread sender([&] {
            if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
                // The length is padded to 8 hex digits to fill four bytes: 100,000,000 becomes
                // 05f5e100.
                const QByteArray header = QByteArray::fromHex("00000002003E00000001") +
                                          QByteArray::fromHex(QByteArray::number(announced, 16).rightJustified(8, '0'));
                ::send(fd, header.constData(), size_t(header.size()), MSG_NOSIGNAL);
                const std::vector<char> chunk(65536, 'x');
                while (sent < announced) {
                    // MSG_NOSIGNAL turns a write to a closed connection into an error return;
                    // otherwise SIGPIPE would end the process.
                    const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                    if (n <= 0) break;
                    sent += n;
                }
            }
            // Set on a failed connect too, so the waits below still end.
            done = true;
        });
        bool was_connected = false;
        ipc_test_client::wait_until(
            [&] {
                // Latched, because before the connection is accepted is_connected() is false as
                // well and would pass for a drop.
                was_connected = was_connected || channel.server.is_connected();
                return done.load() || (was_connected && !channel.server.is_connected());
            },
            60000);
        state.PauseTiming();
        ipc_test_client::wait_until([&] { return done.load(); }, 60000);
        // The thread uses fd and the atomics by reference, so it must finish before the socket is
        // closed and they go out of scope.
        sender.join();
        ::close(fd);
        // Keeps the worst iteration, while the payload figure below is a mean over all of them.
        growth_kb = std::max(growth_kb, status_kb("VmHWM:") - rss_before);
        sent_total += sent;
        state.ResumeTiming();
    }
    state.counters["peak_growth_MiB"] = double(growth_kb) / 1024.0;
    state.counters["payload_sent_MiB"] = double(sent_total) / double(state.iterations()) / (1024.0 * 1024.0);
}

}  // namespace

BENCHMARK(BM_query_round_trip)->Unit(benchmark::kMicrosecond);
// Wall time, because the pacing is spent waiting and CPU time would miss it.
BENCHMARK(BM_1000_queued_commands)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_reject_100mb_frame)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    // The platform plugin is chosen when QGuiApplication is constructed, so this has to come
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
