#pragma once
// A machine of a network game on an in-memory network: the game's globals on the null devices
// with the shipped test stage, a hand-driven clock that moves 1 ms per pass of every network
// wait, and a scripted peer (another machine on the same network) that sends and reads raw
// packets.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "agents/Agent.h"
#include "core/GameFlow.h"
#include "core/GameTimer.h"
#include "core/Globals.h"
#include "core/MessageHandler.h"
#include "core/Random.h"
#include "graphics/GraphicsManager.h"
#include "mapdata/PendingRemovals.h"
#include "match/MatchControl.h"
#include "match/ObjectTimers.h"
#include "match/WorldData.h"
#include "network/ConnectionManager.h"
#include "network/NetworkingManager.h"
#include "physics/PhysicsEngine.h"
#include "platform/clock/Clock.h"
#include "platform/net/memory_sockets.h"
#include "platform/window/headless_window.h"
#include "sound/SoundManager.h"
#include "tests/support/NetworkingManagerProbe.h"
#include "tests/support/NullWorld.h"

// Another machine: one socket on the game port, sending sealed packets with its own id (or,
// speaking the plain layout, unsealed ones that name no sender).
class Peer {
  public:
    Peer(std::shared_ptr<platform::net::MemoryNetwork> network, uint32_t id)
        : sockets_(std::move(network)), id_(id) {
        socket_ = sockets_.OpenDatagram();
        sockets_.EnableAddressReuse(socket_);
        sockets_.EnableBroadcast(socket_);
        sockets_.Bind(socket_, 0, platform::net::kGamePort);
    }
    uint32_t Id() const { return id_; }
    // Heard() keeps only this machine's packets; 0 keeps every other machine's.
    uint32_t listenTo = 0;
    // Speaks the plain layout: no seal, and handshakes from sender 0.
    bool plain = false;

    void Send(Packet packet) {
        if (!plain) {
            SealPacket(packet, id_);
        }
        sockets_.SendTo(socket_, packet.bytes.data(), kPacketSize,
                        platform::net::LoopbackBroadcastAddress(), platform::net::kGamePort);
    }
    void SendHandshake(PacketKind kind, uint32_t addressee) {
        Packet packet = Packet::Make(0, 0, kind, kPacketMarker);
        packet.Write<uint32_t>(wire::kAddressee, addressee);
        packet.Write<uint32_t>(wire::kSender, plain ? 0 : id_);
        Send(packet);
    }
    // Everything heard since the last call that another machine sent, in arrival order.
    std::vector<Packet> Heard() {
        std::vector<Packet> heard;
        uint8_t buffer[kReceiveBufferSize];
        size_t length = 0;
        while (sockets_.Receive(socket_, buffer, sizeof buffer, length) ==
               platform::net::ReceiveStatus::Datagram) {
            Packet packet;
            std::memcpy(packet.bytes.data(), buffer, kPacketSize);
            if (length == kPacketSize && packet.SenderId() != id_ &&
                (listenTo == 0 || packet.SenderId() == listenTo)) {
                heard.push_back(packet);
            }
        }
        return heard;
    }
    // The heard packets of one kind.
    std::vector<Packet> Heard(PacketKind kind) {
        std::vector<Packet> all = Heard();
        std::vector<Packet> some;
        for (const Packet& packet : all) {
            if (packet.Kind() == kind) {
                some.push_back(packet);
            }
        }
        return some;
    }

  private:
    platform::net::MemorySockets sockets_;
    uint32_t id_;
    platform::net::SocketHandle socket_ = 0;
};

class NetFixture : public ::testing::Test {
  protected:
    static constexpr uint32_t kStartMs = 1000000;
    static constexpr uint32_t kPeerA = 0xA0A0A0A0;
    static constexpr uint32_t kPeerB = 0xB0B0B0B0;

    void SetUp() override {
        ResetGlobals();
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(TAMO_STAGED_DATA);
        auto clock = std::make_unique<platform::VirtualClock>(kStartMs, false);
        clock_ = clock.get();
        platform::SetActiveClock(std::move(clock));
        ASSERT_TRUE(StartNullWorld(window_));
        InstallAgentCommandTable();
        GameSrand(4242);
        network_ = std::make_shared<platform::net::MemoryNetwork>();
        auto sockets = std::make_unique<platform::net::MemorySockets>(network_);
        sockets_ = sockets.get();
        platform::net::SetActiveSockets(std::move(sockets));
        probe.connections.broadcastAddress = platform::net::LoopbackBroadcastAddress();
        networkingManager.initialize();
        // The network tick starts from the hand-driven clock.
        frameClock.created = platform::TimeGetTime();
        probe.onWaitPass = [this] {
            clock_->AdvanceMs(1);
            if (peerStep) {
                peerStep();
            }
        };
        peerA_ = std::make_unique<Peer>(network_, kPeerA);
        peerB_ = std::make_unique<Peer>(network_, kPeerB);
        peerA_->listenTo = probe.connections.machineId;
        peerB_->listenTo = probe.connections.machineId;
    }

    void TearDown() override {
        peerStep = nullptr;
        EndMatch();
        pendingRemovals.entries.clear();
        networkingManager.destroy();
        soundManager.Shutdown();
        ResetGlobals();
        peerA_.reset();
        peerB_.reset();
        platform::net::SetActiveSockets(platform::net::CreatePosixSockets());
        platform::SetActiveClock(std::make_unique<platform::SteadyClock>());
        std::filesystem::current_path(previous_);
    }

    // This machine as the host of a deathmatch with `clients` scripted clients already seated
    // (peer A steering player 1, peer B player 2).
    void HostWithClients(int clients) {
        StartMatch(MatchState::Deathmatch, "test_world.xml", 0);
        probe.role = NetworkingManager::kHost;
        probe.gameId = probe.connections.machineId;
        const uint32_t ids[2] = {kPeerA, kPeerB};
        for (int i = 0; i < clients; ++i) {
            Agent* agent = worldData.AddAgent();
            agent->Respawn();
            probe.connections.AddClient(ids[i]);
            probe.clientPlayers[i] = agent->playerNumber;
            probe.clientHeard[i] = platform::TimeGetTime();
        }
        frameClock.created = platform::TimeGetTime() + 33;
    }

    static Message Command(uint8_t player, int32_t code, int16_t a = 0, int16_t b = 0) {
        Message message;
        message.player = player;
        message.code = code;
        message.a = a;
        message.b = b;
        return message;
    }

    platform::VirtualClock* clock_ = nullptr;
    std::shared_ptr<platform::net::MemoryNetwork> network_;
    platform::net::MemorySockets* sockets_ = nullptr;
    std::unique_ptr<Peer> peerA_;
    std::unique_ptr<Peer> peerB_;
    // Called on every pass of a network wait, after the clock moved.
    std::function<void()> peerStep;
    // The machine under test's networking manager, inside.
    NetworkingManagerProbe probe{networkingManager};

  private:
    platform::HeadlessWindow window_;
    std::filesystem::path previous_;
};
