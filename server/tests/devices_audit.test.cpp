// Devices and the activity log over HTTP.
#include <gtest/gtest.h>

#include <thread>

#include "server_process.h"

using namespace brevane;
using namespace brevane::server::testing;

namespace {

// Fixture with one registered account; signIn logs that same account in again, which adds a
// device.
class DeviceTest : public ::testing::Test {
 protected:
  TempDir dir;
  ServerProcess server{dir.path(), memoryServerArgs()};
  Api api{server.port()};
  Account a = registerAccount(api);

  // Logs the fixture account in under a new device name and returns the answer body with its
  // tokens and device.
  Json signIn(const std::string& name) {
    auto r = api.post(
        "/v1/auth/login",
        Json{
            {"email", a.email}, {"authKey", a.authKey}, {"deviceName", name}, {"platform", "web"}});
    EXPECT_EQ(r.status, 200);
    return r.body;
  }
};

}  // namespace

TEST_F(DeviceTest, EverySignInCreatesADevice) {
  auto laptop = signIn("Laptop");
  auto list = api.get("/v1/devices", a.accessToken);
  ASSERT_EQ(list.status, 200);
  auto devices = list.body["devices"];
  // The registration device plus the laptop, listed oldest first.
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0]["id"], a.deviceId);
  EXPECT_EQ(devices[0]["name"], "Test device");
  EXPECT_EQ(devices[1]["id"], laptop["device"]["id"]);
  for (auto& d : devices) {
    EXPECT_EQ(d["platform"], "web");
    EXPECT_TRUE(d["lastSeenAt"].is_string());
    EXPECT_TRUE(d["revokedAt"].is_null());
  }
}

TEST_F(DeviceTest, LastSeenMovesOnUse) {
  auto first = api.get("/v1/devices", a.accessToken).body["devices"][0]["lastSeenAt"];
  // Waits 1.1 s so the timestamps differ even at whole-second precision; comparing them as strings
  // relies on the format sorting as text.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  api.get("/v1/account", a.accessToken);
  auto later = api.get("/v1/devices", a.accessToken).body["devices"][0]["lastSeenAt"];
  EXPECT_GT(later.get<std::string>(), first.get<std::string>());
}

TEST_F(DeviceTest, RenameAnswersTheDevice) {
  // The name is sent with spaces and stored trimmed.
  auto r = api.patch("/v1/devices/" + a.deviceId, Json{{"name", "  Work laptop "}}, a.accessToken);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body["id"], a.deviceId);
  EXPECT_EQ(r.body["name"], "Work laptop");
  EXPECT_EQ(api.get("/v1/devices", a.accessToken).body["devices"][0]["name"], "Work laptop");
}

TEST_F(DeviceTest, RevokingAnotherDeviceEndsItsTokensAtOnce) {
  auto phone = signIn("Phone");
  std::string phoneToken = phone["accessToken"].get<std::string>();
  ASSERT_EQ(api.get("/v1/account", phoneToken).status, 200);
  auto r = api.del("/v1/devices/" + phone["device"]["id"].get<std::string>(), a.accessToken);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body["revokedSelf"], false);
  EXPECT_EQ(api.get("/v1/account", phoneToken).status, 401);
  EXPECT_EQ(api.post("/v1/auth/refresh", Json{{"refreshToken", phone["refreshToken"]}}).status,
            401);
  auto devices = api.get("/v1/devices", a.accessToken).body["devices"];
  // devices[1] is the phone, since the list is oldest first.
  EXPECT_TRUE(devices[1]["revokedAt"].is_string());
  EXPECT_EQ(api.get("/v1/account", a.accessToken).status, 200) << "the caller's device lives on";
}

TEST_F(DeviceTest, RevokingOwnDeviceSaysSo) {
  auto r = api.del("/v1/devices/" + a.deviceId, a.accessToken);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body["revokedSelf"], true);
  EXPECT_EQ(api.get("/v1/account", a.accessToken).status, 401);
}

TEST_F(DeviceTest, AuditRecordsSignInsFailuresAndDeviceChangesPaged) {
  // Events after the sign-up: a second sign-in, a failed login with a random key and no device
  // fields, and a rename; with the sign-up's sign_in that makes the total of 4.
  signIn("Second");
  api.post("/v1/auth/login", Json{{"email", a.email}, {"authKey", randomAuthKey()}});
  api.patch("/v1/devices/" + a.deviceId, Json{{"name", "Renamed"}}, a.accessToken);
  auto all = api.get("/v1/audit", a.accessToken);
  ASSERT_EQ(all.status, 200);
  EXPECT_EQ(all.body["total"], 4);
  std::vector<std::string> types;
  for (auto& e : all.body["events"]) {
    types.push_back(e["type"].get<std::string>());
    EXPECT_TRUE(e["at"].is_string());
    // Every request comes from the local test client, so each event's address is loopback.
    EXPECT_EQ(e["address"], "127.0.0.1");
  }
  EXPECT_EQ(types,
            (std::vector<std::string>{"device_renamed", "sign_in_failed", "sign_in", "sign_in"}))
      << "newest first";
  // offset 1 skips the newest event and limit 2 takes the next two.
  auto page = api.get("/v1/audit?limit=2&offset=1", a.accessToken);
  ASSERT_EQ(page.body["events"].size(), 2u);
  EXPECT_EQ(page.body["events"][0], all.body["events"][1]);
  EXPECT_EQ(page.body["events"][1], all.body["events"][2]);
  // An offset past the end gives an empty page, not an error.
  EXPECT_EQ(api.get("/v1/audit?offset=10", a.accessToken).body["events"].size(), 0u);
}
