#include "runner/exec/channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using runner::Channel;

// Values come out in the order they went in, however far the receiver lags behind the senders:
// across the points where taken values are dropped from the front of the store.
TEST(ChannelTest, KeepsOrderWhateverTheReceiverLag) {
    for (const int lag : {0, 1, 63, 64, 65, 200}) {
        Channel<std::string> channel;
        std::vector<std::string> received;
        for (int i = 0; i < 500; ++i) {
            channel.send(std::to_string(i));
            if (i >= lag)
                received.push_back(channel.receive());
        }
        while (received.size() < 500)
            received.push_back(channel.receive());
        for (int i = 0; i < 500; ++i)
            ASSERT_EQ(received[static_cast<std::size_t>(i)], std::to_string(i)) << "lag " << lag;
    }
}

TEST(ChannelTest, ATimedReceiveGivesUpAtItsDeadlineAndLaterFindsTheValue) {
    Channel<int> channel;
    EXPECT_EQ(channel.receive_until(Channel<int>::Clock::now()), std::nullopt);
    channel.send(7);
    EXPECT_EQ(channel.receive_until(Channel<int>::Clock::now()), 7);
}

TEST(ChannelTest, SendersOnOtherThreadsHandOverEveryValue) {
    auto channel = std::make_shared<Channel<int>>();
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([channel, t] {
            for (int i = 0; i < 1000; ++i)
                channel->send(t * 1000 + i);
        });
    std::vector<int> last(4, -1);
    for (int n = 0; n < 4000; ++n) {
        const int value = channel->receive();
        const int sender = value / 1000;
        EXPECT_GT(value % 1000, last[static_cast<std::size_t>(sender)]); // each sender in order
        last[static_cast<std::size_t>(sender)] = value % 1000;
    }
    for (std::thread& sender : senders)
        sender.join();
    EXPECT_EQ(last, std::vector<int>(4, 999));
}

} // namespace
