// The customer logo against the real orchsim on loopback: the request, the
// downloads and their MD5, files the customer no longer has, the retry,
// and reply names that try to leave the customer's folder.
#include <gtest/gtest.h>

#include <fstream>

#include "core/crypto.h"
#include "core/host_facts.h"
#include "tests/updates/updates_test_env.h"
#include "updates/customer_logo.h"

namespace vt {
namespace {

// Fixture for customer 10001. Its helpers name the customer's subfolder of the private data
// folder, the two logo files at scale 1, and image URLs on the suite's orchsim. Each test can then
// compare what lands on disk with what orchsim logged and answered.
class CustomerLogoTest : public test::OrchsimUpdatesTest {
protected:
    // Logos are stored in a subfolder named after the customer ID, so every check below looks
    // inside this folder.
    std::filesystem::path folder() const { return env_.dataFolder() / "10001"; }
    std::filesystem::path picture() const { return folder() / "pelko-round.png"; }
    std::filesystem::path text() const { return folder() / "logo.png"; }
    // The default scale 1.0 is logo index 0. That index gives the unsuffixed names pelko-round.png
    // and logo.png, which picture() and text() point at.
    void update(double scale = 1.0) { UpdateCustomerLogo(orchsim().authUrl(), "10001", scale); }
    // Only image downloads are counted, not the logo URL query. The count covers every request
    // since orchsim was reset or its journal was last cleared.
    size_t imageRequests() { return requestsTo("/static/logo/").size(); }
    // The return value of FileMd5 is not looked at; only the digest string it fills is compared.
    static std::string md5(const std::filesystem::path& path)
    {
        std::string digest;
        FileMd5(path, digest);
        return digest;
    }
    // Scripts orchsim to answer the logo URL query with status 200 and `body` as given.
    // nlohmann::json(body).dump() turns the body into a JSON string literal, so the quotes inside
    // it are escaped within the fault description.
    void scriptReply(const std::string& body)
    {
        ASSERT_TRUE(orchsim().addFault(R"({"path":"/api/mobile/v2/getCustomerLogoUrl","status":200,"body":)" +
                                       nlohmann::json(body).dump() + "}"))
            << orchsim().lastError();
    }
    // Example: logoUrl("pictureLogo", 50) gives <orchsim>/static/logo/10001/pictureLogo/50.png.
    // That is the URL the client reports in its download failure log lines.
    std::string logoUrl(const char* key, int height)
    {
        return orchsim().url("/static/logo/10001/" + std::string(key) + "/" + std::to_string(height) + ".png");
    }
};

TEST_F(CustomerLogoTest, DownloadsBothLogosOnceAndVerifiesThem)
{
    update();
    // The query carries both resources: the picture at 50 px and the text at 40 px, both at 96
    // dpi. The customer ID goes into the body as a JSON number and also as a header.
    const auto sent = requestsTo("/api/mobile/v2/getCustomerLogoUrl");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body,
              R"({"customerId":10001,"resource":[{"keyName":"pictureLogo","clientName":"pelko-round.png","dpi":96,)"
              R"("heightPixel":50}, {"keyName":"textLogo","clientName":"logo.png","dpi":96,"heightPixel":40}]})");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[0].header("customerId"), "10001");
    EXPECT_EQ(sent[0].header("sn"), HostFacts::GetSerial());

    // The expected MD5s come from orchsim's own recorded reply, so the check follows whatever
    // images orchsim generates rather than a fixed digest.
    const nlohmann::json reply = nlohmann::json::parse(sent[0].response);
    ASSERT_TRUE(std::filesystem::exists(picture()));
    ASSERT_TRUE(std::filesystem::exists(text()));
    for (const auto& item : reply["resource"])
        EXPECT_EQ(md5(folder() / item["clientName"].get<std::string>()), item["md5"].get<std::string>());
    // One GET per resource.
    EXPECT_EQ(imageRequests(), 2u);

    // The files on disk already have the reported MD5: nothing is fetched.
    ASSERT_TRUE(orchsim().clearJournal());
    update();
    EXPECT_EQ(imageRequests(), 0u);
    EXPECT_NE(env_.logText().find("The customer logos need no download"), std::string::npos);
}

// Scale 1.5 is index 1. Heights grow by the scale, 50 × 1.5 = 75 and 40 × 1.5 = 60, and both file
// names get the suffix 15.
TEST_F(CustomerLogoTest, ScaleChoosesFilesAndHeights)
{
    update(1.5);
    const auto sent = requestsTo("/api/mobile/v2/getCustomerLogoUrl");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].body.find(R"("clientName":"pelko-round15.png","dpi":96,"heightPixel":75})"), std::string::npos);
    EXPECT_NE(sent[0].body.find(R"("clientName":"logo15.png","dpi":96,"heightPixel":60})"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder() / "pelko-round15.png"));
}

TEST_F(CustomerLogoTest, LogoTheCustomerNoLongerHasIsDeleted)
{
    update();
    ASSERT_TRUE(std::filesystem::exists(text()));
    // An empty text logo in the scenario means the customer no longer has one. The client then
    // deletes logo.png but keeps the picture.
    ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"logo":{"text":""}}}})"));
    update();
    EXPECT_FALSE(std::filesystem::exists(text()));
    EXPECT_TRUE(std::filesystem::exists(picture()));
}

TEST_F(CustomerLogoTest, ChangedLogoReplacesTheOldFile)
{
    update();
    const std::string before = md5(picture());
    // A new scenario colour makes orchsim serve a different image. Resource 0 of the latest reply
    // is taken as the picture, matching the order of the request.
    ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"logo":{"picture":"#112233"}}}})"));
    update();
    EXPECT_NE(md5(picture()), before);
    const auto replies = requestsTo("/api/mobile/v2/getCustomerLogoUrl");
    EXPECT_EQ(md5(picture()), nlohmann::json::parse(replies.back().response)["resource"][0]["md5"]);
}

TEST_F(CustomerLogoTest, FailedDownloadIsRetriedOnce)
{
    // The first image request fails, the retry succeeds.
    ASSERT_TRUE(orchsim().addFault(R"({"method":"GET","path":"/static/logo/*","times":1,"status":500})"));
    update();
    EXPECT_TRUE(std::filesystem::exists(picture()));
    EXPECT_TRUE(std::filesystem::exists(text()));
    // Three GETs: one per logo plus the single retry of the picture that hit the 500.
    EXPECT_EQ(imageRequests(), 3u);
    // The first failure is logged with the URL, the target path, the HTTP status and the engine's
    // return value.
    EXPECT_NE(env_.logText().find("Failed to download " + logoUrl("pictureLogo", 50) + ", save path: " +
                                  picture().string() + " statusCode: 500 ret: 0"),
              std::string::npos)
        << env_.logText();

    // Both tries fail: no file, and the retry's failure is logged.
    std::filesystem::remove_all(folder());
    // Drops the remaining faults so that only the 404 below applies. remove_all above made both
    // files missing, so both must be fetched again.
    ASSERT_TRUE(orchsim().clearFaults());
    // No "times" limit here, so the first try and the retry of the picture both get 404.
    ASSERT_TRUE(orchsim().addFault(R"({"method":"GET","path":"/static/logo/10001/pictureLogo/50.png","status":404})"));
    update();
    EXPECT_FALSE(std::filesystem::exists(picture()));
    // A failed picture does not stop the text logo from being downloaded.
    EXPECT_TRUE(std::filesystem::exists(text()));
    EXPECT_NE(env_.logText().find("Failed to download the customer logo again, file: " + picture().string() +
                                  ", error: 404"),
              std::string::npos)
        << env_.logText();
}

TEST_F(CustomerLogoTest, ImageWithAnotherMd5IsDeleted)
{
    // The scripted reply announces a digest that the served picture does not have. The file is
    // downloaded, fails verification and is removed, as the log line below shows.
    scriptReply(R"({"code":0,"message":"OK","resource":[{"clientName":"pelko-round.png","keyName":"pictureLogo",)"
                R"("md5":"00000000000000000000000000000000","success":true,"url":")" +
                logoUrl("pictureLogo", 50) + R"("}]})");
    update();
    EXPECT_FALSE(std::filesystem::exists(picture()));
    EXPECT_NE(env_.logText().find("Failed to verify md5 " + picture().string() +
                                  ", orch md5: 00000000000000000000000000000000 computed md5: "),
              std::string::npos)
        << env_.logText();
}

TEST_F(CustomerLogoTest, NamesLeavingTheFolderAreRefused)
{
    // Every entry points at a real image URL, so the name alone is the reason nothing is fetched.
    const std::string url = logoUrl("pictureLogo", 50);
    std::string resources;
    // The names cover parent steps, an absolute path, a bare "..", a subfolder and a backslash
    // parent step. In the raw string the backslash is doubled, and JSON decoding reduces it to
    // one.
    for (const char* name : {"../escape.png", "../../escape.png", "/tmp/vt-logo-escape.png", "..", "sub/x.png",
                             R"(..\\escape.png)"})
        resources += std::string(resources.empty() ? "" : ",") + R"({"clientName":")" + name +
                     R"(","md5":"0123456789abcdef0123456789abcdef","success":true,"url":")" + url + R"("})";
    // A file the customer no longer has, named outside the folder: kept.
    std::filesystem::create_directories(env_.dataFolder());
    std::ofstream(env_.dataFolder() / "keep.png") << "x";
    // The leading comma joins this entry to the list built above, which already holds six entries.
    resources += R"(,{"clientName":"../keep.png","md5":"","success":true,"url":""})";
    scriptReply(R"({"code":0,"message":"OK","resource":[)" + resources + "]}");
    update();

    // No image was fetched at all, not even for "sub/x.png", so only plain file names inside the
    // folder are accepted.
    EXPECT_EQ(imageRequests(), 0u);
    EXPECT_FALSE(std::filesystem::exists(env_.dataFolder() / "escape.png"));
    // "../../escape.png" reaches two levels above the customer folder, hence the check in the data
    // folder's parent.
    EXPECT_FALSE(std::filesystem::exists(env_.dataFolder().parent_path() / "escape.png"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/vt-logo-escape.png"));
    EXPECT_TRUE(std::filesystem::exists(env_.dataFolder() / "keep.png"));

    // A customer ID that is not a plain folder name asks for nothing.
    ASSERT_TRUE(orchsim().clearJournal());
    // requestsTo("/") matches every target, so not even the URL query went out for this customer
    // ID.
    UpdateCustomerLogo(orchsim().authUrl(), "../10001", 1.0);
    EXPECT_TRUE(requestsTo("/").empty());
}

TEST_F(CustomerLogoTest, RequestFailureLeavesTheFiles)
{
    update();
    // A 502 on the query leaves the earlier files in place and fetches nothing.
    ASSERT_TRUE(orchsim().addFault(R"({"path":"/api/mobile/v2/getCustomerLogoUrl","status":502})"));
    ASSERT_TRUE(orchsim().clearJournal());
    update();
    EXPECT_TRUE(std::filesystem::exists(picture()));
    EXPECT_EQ(imageRequests(), 0u);
    EXPECT_NE(env_.logText().find("Request failed, error code: 0, reply: "), std::string::npos);

    // An image the orchestrator does not know is reported, not fetched.
    ASSERT_TRUE(orchsim().clearFaults());
    // An entry with success false and an empty URL does not count as a logo the customer no longer
    // has, so the existing picture survives.
    scriptReply(R"({"code":0,"message":"OK","resource":[{"clientName":"pelko-round.png","keyName":"x",)"
                R"("md5":"","success":false,"url":""}]})");
    update();
    EXPECT_TRUE(std::filesystem::exists(picture()));
    EXPECT_NE(env_.logText().find("The orchestrator has no logo for this request"), std::string::npos);
}

}  // namespace
}  // namespace vt
