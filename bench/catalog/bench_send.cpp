// Sending an endpoint's request to a local HTTP service (cpp-httplib on loopback), against libcurl
// sending the same request bytes on its own, alternated in one run:
//   module   RequestSender::send: the request resolved from the catalog's rows (bearer token,
//            a header, a nested JSON body of 12 elements), sent with libcurl, answer masked;
//   curl     a fresh libcurl handle with the same address, headers and body (reference).
// Prints the median of each way and the ratio.
//
// Usage: bench_send [runs]
#include "catalog/export/ExportModel.h"
#include "catalog/interop/RequestSender.h"

#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// Builds one body row. A null value leaves VAL_ITEM unset, as for the containers, and parent holds
// the SEC_ITEM of the row this one sits in, with nullopt for the top level.
catalog::ExportItem element(qint16 sec, const char *name, const char *type, const char *value,
                            std::optional<qint16> parent = std::nullopt) {
    catalog::ExportItem item;
    item.SEC_ITEM = sec;
    item.NMB_ITEM = QString::fromLatin1(name);
    item.TYP_ITEM = QStringLiteral("E");
    item.TYP_DATA = QString::fromLatin1(type);
    if (value)
        item.VAL_ITEM = QString::fromLatin1(value);
    item.SEC_ITCT = parent;
    return item;
}

// The one endpoint has code 1, the code main passes to send. The port is an argument because the
// server takes whichever one is free.
catalog::ExportCatalog catalogFor(int port) {
    catalog::ExportEndpoint e;
    e.COD_ENDP = 1;
    e.COD_GRUP = 10;
    e.NMB_ENDP = QStringLiteral("Crear pago");
    e.MET_ENDP = QStringLiteral("P");
    e.URL_ENDP = QStringLiteral("http://127.0.0.1:%1").arg(port);
    e.RES_ENDP = QStringLiteral("/v1/pagos");
    e.AUT_ENDP = QStringLiteral("R");
    // main repeats this token, the X-Canal header and the path as literals for the reference, so a
    // change to one of them must be made in both places.
    e.AUT_TOKN = QStringLiteral("tok-1234567890");
    e.BDY_FRMT = QStringLiteral("J");
    catalog::ExportItem header;
    header.SEC_ITEM = 0;
    header.NMB_ITEM = QStringLiteral("X-Canal");
    header.TYP_ITEM = QStringLiteral("H");
    header.TYP_DATA = QStringLiteral("S");
    header.VAL_ITEM = QStringLiteral("web");
    // The last argument nests the rows: 5 and 6 lie in 4, 7 and 8 lie in 6, and 10 to 12 lie in 9.
    // A parent number must match the SEC_ITEM of its container, so renumbering a row means
    // updating its children.
    e.items = {header,
               element(1, "nombre", "S", "Ana"),
               element(2, "monto", "F", "120.5"),
               element(3, "fecha", "D", "2026-12-24"),
               element(4, "items", "A", nullptr),
               element(5, "codigo", "I", "5", 4),
               element(6, "detalle", "A", nullptr, 4),
               element(7, "valor", "F", "1.5", 6),
               element(8, "nota", "S", "x", 6),
               element(9, "cliente", "X", nullptr),
               element(10, "nit", "S", "900123456", 9),
               element(11, "pais", "I", "57", 9),
               element(12, "correo", "S", "ana@example.com", 9)};
    catalog::ExportCatalog c;
    c.company = 1;
    c.directory = {{1, e.NMB_ENDP}};
    c.endpoints = {e};
    return c;
}

// libcurl aborts a transfer when the callback returns anything but the byte count it was given,
// and without a callback it would print the answer to stdout among the results.
std::size_t discard(char *, std::size_t size, std::size_t n, void *) {
    return size * n;
}

/// The same request with libcurl alone: what the module would send, prepared once.
long curlSend(const std::string &url, curl_slist *headers, const std::string &body) {
    // A new handle on each call has no connection to reuse, so every reference request pays for
    // its own connect.
    CURL *h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl keeps only the pointer to the body, which must therefore outlive curl_easy_perform;
    // the caller's string does.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_perform(h);
    // Stays 0 when no answer arrives, which main's comparison with 200 then reports.
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(h);
    return status;
}

// Takes a copy, so sorting leaves the caller's samples in run order. It needs at least one value;
// 501 samples give index 250, the exact middle, and an even count gives the upper of the two
// middle ones.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    // At least 11 runs, also when the argument is not a number, since atoi then gives 0.
    const int runs = argc > 1 ? std::max(11, std::atoi(argv[1])) : 501;
    httplib::Server server;
    std::string lastBody;
    server.Post("/v1/pagos", [&](const httplib::Request &req, httplib::Response &res) {
        lastBody = req.body;
        res.set_content(R"({"id":"P-1","estado":"registrado"})", "application/json");
    });
    // Binding before the thread starts makes the port known here, in time for the catalog's
    // address.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    curl_global_init(CURL_GLOBAL_DEFAULT);

    const catalog::ExportCatalog c = catalogFor(port);
    // The reference sends exactly what the module sent.
    catalog::RequestSender::send(c, 1);
    // Copied before the loop, because the handler overwrites lastBody on every request, including
    // the reference's own.
    const std::string body = lastBody;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/v1/pagos";
    curl_slist *headers = nullptr;
    // "Expect:" without a value stops libcurl from adding that header itself, and the explicit
    // Content-Type replaces its form default for a POST.
    for (const char *h : {"X-Canal: web", "Content-Type: application/json",
                          "Authorization: Bearer tok-1234567890", "Expect:"})
        headers = curl_slist_append(headers, h);

    std::vector<double> module, reference;
    using clock = std::chrono::steady_clock;
    // Alternating the two ways spreads any drift in machine load over both. The reading b ends the
    // module's interval and starts the reference's.
    for (int i = 0; i < runs; ++i) {
        const auto a = clock::now();
        const catalog::SendResult r = catalog::RequestSender::send(c, 1);
        const auto b = clock::now();
        const long status = curlSend(url, headers, body);
        const auto d = clock::now();
        if (r.status != 200 || status != 200) {
            std::fprintf(stderr, "unexpected status %ld / %ld\n", r.status, status);
            return 1;
        }
        module.push_back(std::chrono::duration<double, std::micro>(b - a).count());
        reference.push_back(std::chrono::duration<double, std::micro>(d - b).count());
    }
    curl_slist_free_all(headers);
    // listen_after_bind returns only once the server is stopped, so joining first would wait
    // forever.
    server.stop();
    thread.join();
    const double m = median(module);
    const double r = median(reference);
    std::printf("send of one endpoint (%zu-byte JSON body), medians of %d alternated runs:\n"
                "  libcurl alone  %8.1f us\n  module         %8.1f us   %.2fx\n",
                body.size(), runs, r, m, m / r);
    return 0;
}
