// The floor under bench_server_lookup: one HTTP/1.1 request and reply of the lookup's sizes over
// loopback TCP, answered by a minimal epoll server on one thread and by a blocking read
// (bench/support/HttpFloor.h), the server thread's processor time per request.
//
//   bench_http_floor [requests] [request bytes] [reply bytes]
#include "bench/support/HttpFloor.h"

#include <cstdio>
#include <cstdlib>

using namespace bench::httpfloor;

int main(int argc, char **argv) {
    const int requests = argc > 1 ? std::atoi(argv[1]) : 50000;
    // The sizes of bench_server_lookup's fixed-provider request and reply.
    const std::size_t requestBody = argc > 2 ? std::size_t(std::atol(argv[2])) : 253;
    const std::size_t replyBody = argc > 3 ? std::size_t(std::atol(argv[3])) : 949;
    if (requests <= 0)
        return 2;
    const std::string request = bench::httpfloor::request(requestBody);
    const std::string reply = bench::httpfloor::reply(replyBody);

    std::printf("HTTP/1.1 over loopback TCP, one kept-alive client, %d requests of %zu bytes, "
                "replies of %zu bytes\n",
                requests, request.size(), reply.size());
    // Alternated, twice each, so that a change in the machine's load shows as a spread.
    for (int round = 0; round < 2; ++round)
        for (bool useEpoll : {true, false}) {
            const Result r = run(useEpoll, request, reply, requests);
            std::printf("  %-36s server CPU %5.1f us per request, round trip %5.1f us\n",
                        useEpoll ? "epoll loop, one thread:" : "blocking read, no epoll:",
                        r.cpu * 1e6, r.wall * 1e6);
        }
    return 0;
}
