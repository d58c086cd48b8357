// The employee photo card: a picture file, a camera shot or a phone's picture made the employee's
// photo and shown uncached, removed again, and the phone session's answers to the card's script.
#include "support/real_app.hpp"

#include "office/phone_photo.hpp"
#include "office/photo.hpp"
#include "views/employees/employees.hpp"
#include "views/employees/photo.hpp"

using namespace tw;
using namespace tw::testing_views;
using json = nlohmann::ordered_json;

namespace {

using Flashes = std::vector<std::pair<std::string, std::string>>; // (message, category)

std::string a_jpeg(std::uint8_t red = 200) {
    photo::Rgb p{40, 30, std::string(40 * 30 * 3, '\0')};
    for (std::size_t i = 0; i < p.pixels.size(); i += 3)
        p.pixels[i] = char(red);
    return photo::encode_jpeg(p, 90);
}

class PhotoCard : public ::testing::Test {
protected:
    RealApp real;
    std::int64_t acme = 0, zenith = 0, ann = 0, bob = 0, zed = 0;
    Browser b;

    void SetUp() override {
        acme = real.insert("INSERT INTO companies (name) VALUES ('Acme')");
        zenith = real.insert("INSERT INTO companies (name) VALUES ('Zenith')");
        ann = employee(acme, "Ann", "Able");
        bob = employee(acme, "Bob", "Baker");
        zed = employee(zenith, "Zed", "Zorn");
        web::Blueprint stand_in("employees", "/employees"), cards("cardtest", "/cardtest");
        if (!real.app->router.has_endpoint("employees.edit_employee"))
            stand_in.route("/<int:emp_id>", {"GET", "POST"}, "edit_employee",
                           [](web::Request& rq) { return rq.render("message.html", {}); });
        cards.route("/photo/<int:emp_id>", {"GET"}, "photo", [](web::Request& rq) {
            const db::Row e = views::employees::get_emp(rq, rq.arg_int("emp_id"));
            json ctx = json::object();
            views::employees_photo::add_context(rq, e, ctx);
            return rq.render("emp_card_photo.html", ctx);
        });
        real.app->register_blueprint(stand_in);
        real.app->register_blueprint(cards);
        b = real.with_token(real.as("owner", "owner"), "token-for-the-photo-card");
    }
    void TearDown() override { phone_photo::close_all(); }

    std::int64_t employee(std::int64_t company, const std::string& first, const std::string& last) {
        return real.insert(
            "INSERT INTO employees (company_id, first_name, last_name) VALUES (?, ?, ?)",
            {company, first, last});
    }
    static std::string base(std::int64_t emp) { return "/employees/" + std::to_string(emp); }
    std::string card(std::int64_t emp) {
        return real.app->router.build("employees.edit_employee", {{"emp_id", emp}}) + "#photo";
    }
    // The card's form posted as the browser sends it: fields and, when given, the file.
    Reply upload(std::int64_t emp, std::optional<std::pair<std::string, std::string>> file,
                 std::map<std::string, std::string> fields = {}) {
        httplib::Request req;
        req.method = "POST";
        req.target = req.path = base(emp) + "/photo";
        req.remote_addr = b.remote;
        req.headers.emplace("Host", b.host);
        req.headers.emplace("Cookie", "ledgerbay_session=" + b.cookie);
        req.headers.emplace("Content-Type", "multipart/form-data; boundary=tw");
        req.body = "multipart";
        fields["csrf_token"] = b.csrf();
        for (auto& [k, v] : fields)
            req.files.emplace(k, httplib::MultipartFormData{k, v, "", ""});
        if (file)
            req.files.emplace("photo_file", httplib::MultipartFormData{"photo_file", file->second,
                                                                       file->first, "image/jpeg"});
        httplib::Response res;
        real.app->handle(req, res);
        for (auto [it, end] = res.headers.equal_range("Set-Cookie"); it != end; ++it) {
            const std::string& c = it->second;
            auto eq = c.find('='), semi = c.find(';');
            b.cookie =
                c.find("Max-Age=0") != std::string::npos ? "" : c.substr(eq + 1, semi - eq - 1);
        }
        return {res.status, res.body, res.headers};
    }
    json phone(std::int64_t emp, const std::string& fields = "") {
        Reply r = b.post(base(emp) + "/photo/phone", fields);
        EXPECT_EQ(r.header("Cache-Control"), "no-store");
        return r.status == 200 ? json::parse(r.body) : json{{"status", r.status}};
    }
    Flashes flashes() { return real.flashes(b); }
    std::vector<std::string> notes() {
        auto c = db::connect(real.db_path);
        std::vector<std::string> out;
        for (const auto& r :
             c.query("SELECT employee_id, note FROM change_log WHERE kind='photo' ORDER BY id"))
            out.push_back(std::to_string(r.integer("employee_id")) + " " + r.text("note"));
        return out;
    }
};

TEST_F(PhotoCard, FileUploadsAreRefusedOrSavedWithTheirSentence) {
    std::string exactly = a_jpeg();
    exactly.resize(photo::MAX_BYTES, '\0'); // trailing bytes after the picture's end
    struct Case {
        const char* what;
        std::optional<std::pair<std::string, std::string>> file;
        Flashes flashed;
    };
    const Case cases[] = {
        {"no file chosen", std::nullopt, {{"Choose a picture first.", "error"}}},
        {"a file part without a name",
         std::pair{std::string(), a_jpeg()},
         {{"Choose a picture first.", "error"}}},
        {"a text file named like a JPEG",
         std::pair{"me.jpg", std::string("not a picture")},
         {{"That file isn't a JPG, PNG or WebP picture.", "error"}}},
        {"9 MB",
         std::pair{"big.jpg", std::string(9 * 1024 * 1024, 'x')},
         {{"That picture is larger than 8 MB. Take or choose a smaller one.", "error"}}},
        {"exactly 8 MB", std::pair{"edge.jpg", exactly}, {{"Photo saved.", "success"}}},
        {"a JPEG", std::pair{"me.jpg", a_jpeg(30)}, {{"Photo saved.", "success"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply r = upload(ann, c.file);
        EXPECT_EQ(r.status, 302);
        EXPECT_EQ(r.location(), card(ann));
        EXPECT_EQ(flashes(), c.flashed);
    }
    EXPECT_EQ(notes(), (std::vector<std::string>{std::to_string(ann) + " Photo added (file)",
                                                 std::to_string(ann) + " Photo changed (file)"}));
    const Reply img = b.get(base(ann) + "/photo.jpg");
    ASSERT_EQ(img.status, 200);
    EXPECT_EQ(img.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(img.header("Cache-Control"), "no-store");
    const photo::Rgb stored = photo::decode(img.body, "JPEG");
    EXPECT_EQ(stored.width, 256);
    EXPECT_EQ(stored.height, 256);
}

TEST_F(PhotoCard, TheCameraGetsJsonAndTheHistoryNamesEachSource) {
    ASSERT_EQ(upload(ann, std::pair{"a.jpg", a_jpeg()}).status, 302);
    flashes();
    const Reply refused = upload(ann, std::nullopt, {{"camera", "1"}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.header("Cache-Control"), "no-store");
    EXPECT_EQ(json::parse(refused.body),
              (json{{"ok", false}, {"error", "Choose a picture first."}}));
    const Reply taken = upload(ann, std::pair{"camera.jpg", a_jpeg(90)}, {{"camera", "1"}});
    EXPECT_EQ(taken.status, 200);
    EXPECT_EQ(json::parse(taken.body), (json{{"ok", true}}));
    EXPECT_TRUE(flashes().empty());
    const std::string a = std::to_string(ann);
    EXPECT_EQ(notes(),
              (std::vector<std::string>{a + " Photo added (file)", a + " Photo changed (camera)"}));
}

TEST_F(PhotoCard, RemovingSaysSoEvenWithoutAPhotoAndThePhotoThenAnswers404) {
    ASSERT_EQ(upload(ann, std::pair{"a.jpg", a_jpeg()}).status, 302);
    flashes();
    ASSERT_EQ(b.get(base(ann) + "/photo.jpg").status, 200);
    for (int i = 0; i < 2; ++i) {
        const Reply r = upload(ann, std::nullopt, {{"action", "remove"}, {"camera", "1"}});
        EXPECT_EQ(r.status, 302);
        EXPECT_EQ(r.location(), card(ann));
        EXPECT_EQ(flashes(), (Flashes{{"Photo removed.", "success"}}));
    }
    EXPECT_EQ(b.get(base(ann) + "/photo.jpg").status, 404);
    const std::string a = std::to_string(ann);
    EXPECT_EQ(notes(), (std::vector<std::string>{a + " Photo added (file)", a + " Photo removed",
                                                 a + " Photo removed"}));
}

TEST_F(PhotoCard, AnotherCompanysEmployeeIsNotFoundOnEveryPhotoAddress) {
    {
        auto c = db::connect(real.db_path);
        photo::store(c, zenith, zed, photo::process(a_jpeg()), "file");
    }
    EXPECT_EQ(b.get(base(zed) + "/photo.jpg").status, 404);
    EXPECT_EQ(b.get(base(bob) + "/photo.jpg").status, 404); // no photo
    EXPECT_EQ(b.get(base(987654) + "/photo.jpg").status, 404);
    EXPECT_EQ(upload(zed, std::pair{"a.jpg", a_jpeg()}).status, 404);
    EXPECT_EQ(upload(zed, std::nullopt, {{"action", "remove"}}).status, 404);
    EXPECT_EQ(b.post(base(zed) + "/photo/phone", "").status, 404);
    EXPECT_EQ(b.get(base(zed) + "/photo/phone/abc.jpg").status, 404);
    EXPECT_EQ(b.get(base(zed) + "/photo/phone/abc").status, 404);
    EXPECT_TRUE(notes().size() == 1); // only the store made above
}

TEST_F(PhotoCard, APhoneSessionStartsWaitsAndIsClosedByAcceptBeforeAPicture) {
    const json started = phone(ann); // no action: start
    ASSERT_EQ(started["ok"], true) << started.dump();
    const std::string sid = started["sid"];
    EXPECT_EQ(sid.size(), 16u);
    EXPECT_TRUE(started["url"].get<std::string>().starts_with("http://"));
    EXPECT_TRUE(started["qr"].get<std::string>().starts_with("<svg"));
    EXPECT_GE(started["seconds"].get<int>(), 178);
    EXPECT_LE(started["seconds"].get<int>(), 180);

    const json status = phone(ann, "action=status&sid=" + sid);
    EXPECT_EQ(status["ok"], true);
    EXPECT_EQ(status["state"], "waiting");
    EXPECT_EQ(status["error"], "");
    EXPECT_TRUE(status.contains("hint"));

    EXPECT_EQ(phone(ann, "action=accept&sid=" + sid), (json{{"ok", true}, {"state", "closed"}}));
    EXPECT_EQ(phone(ann, "action=status&sid=" + sid), (json{{"ok", false}, {"state", "gone"}}));
    EXPECT_TRUE(notes().empty());
}

TEST_F(PhotoCard, ThePhoneAnswersCarryOnlyTheirOwnFieldsAndNoTokenAfterTheStart) {
    auto keys = [](const json& j) {
        std::vector<std::string> out;
        for (const auto& [k, v] : j.items())
            out.push_back(k);
        return out;
    };
    const json started = phone(ann);
    EXPECT_EQ(keys(started), (std::vector<std::string>{"ok", "sid", "url", "qr", "seconds"}));
    const std::string url = started["url"];
    const std::string token = url.substr(url.rfind('/') + 1);
    EXPECT_EQ(token.size(), 32u);
    const json status = phone(ann, "action=status&sid=" + started["sid"].get<std::string>());
    EXPECT_EQ(keys(status), (std::vector<std::string>{"ok", "state", "error", "hint", "seconds"}));
    // The phone's secret is handed out once, to the page that shows the code, and never again.
    EXPECT_FALSE(has(status.dump(), token));
    EXPECT_FALSE(has(status.dump(), "Able"));
}

TEST_F(PhotoCard, ASecondStartMakesTheFirstGoneAndOtherEmployeesSidsAreGoneHere) {
    const std::string first = phone(ann, "action=start")["sid"];
    const std::string bobs = phone(bob, "action=start")["sid"];
    const std::string second = phone(ann, "action=start")["sid"];
    EXPECT_EQ(phone(ann, "action=status&sid=" + first)["state"], "gone");
    EXPECT_EQ(phone(ann, "action=status&sid=" + second)["state"], "waiting");
    EXPECT_EQ(phone(bob, "action=status&sid=" + bobs)["state"], "waiting");
    EXPECT_EQ(phone(ann, "action=status&sid=" + bobs)["state"], "gone");
    EXPECT_EQ(phone(ann, "action=accept&sid=" + bobs)["state"], "gone");
    EXPECT_EQ(b.get(base(ann) + "/photo/phone/" + bobs + ".jpg").status, 404);
    EXPECT_EQ(phone(ann, "action=status")["state"], "gone"); // no sid at all
}

TEST_F(PhotoCard, AReceivedPictureIsPreviewedThenAcceptedAsThePhonesPhoto) {
    const std::string sid = phone(ann)["sid"];
    auto s = phone_photo::get(sid, acme);
    ASSERT_TRUE(s);
    // What the listener does with the phone's upload, without the network.
    const auto answer = s->take_upload(
        "multipart/form-data; boundary=B",
        "--B\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"photo.jpg\"\r\n\r\n" +
            a_jpeg() + "\r\n--B--\r\n");
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(phone(ann, "action=status&sid=" + sid)["state"], "received");
    const Reply pv = b.get(base(ann) + "/photo/phone/" + sid + ".jpg");
    ASSERT_EQ(pv.status, 200);
    EXPECT_EQ(pv.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(pv.header("Cache-Control"), "no-store");
    EXPECT_EQ(b.get(base(bob) + "/photo/phone/" + sid + ".jpg").status, 404);

    EXPECT_EQ(phone(ann, "action=accept&sid=" + sid), (json{{"ok", true}, {"state", "saved"}}));
    EXPECT_EQ(notes(), (std::vector<std::string>{std::to_string(ann) + " Photo added (phone)"}));
    EXPECT_EQ(b.get(base(ann) + "/photo/phone/" + sid + ".jpg").status, 404);
    EXPECT_EQ(b.get(base(ann) + "/photo.jpg").body, pv.body);
}

TEST_F(PhotoCard, AnotherEmployeesUnacceptedPictureIsForgottenByAnyStart) {
    const std::string bobs = phone(bob)["sid"];
    auto s = phone_photo::get(bobs, acme);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->take_upload("multipart/form-data; boundary=B",
                             "--B\r\nContent-Disposition: form-data; name=\"photo\"\r\n\r\n" +
                                 a_jpeg() + "\r\n--B--\r\n")
                  .status,
              200);
    phone(ann);
    EXPECT_EQ(phone(bob, "action=accept&sid=" + bobs)["state"], "gone");
}

TEST_F(PhotoCard, SigningOutClosesEveryPhoneSession) {
    const std::string sid = phone(ann)["sid"];
    auto s = phone_photo::get(sid, acme);
    ASSERT_TRUE(s);
    ASSERT_TRUE(real.app->services.close_phone_photos);
    b.post("/logout");
    EXPECT_EQ(s->state(), "closed");
    EXPECT_EQ(phone_photo::get(sid, acme), nullptr);
}

TEST_F(PhotoCard, TheCardOffersFileCameraAndPhoneAndRemoveOnlyWithAPhoto) {
    Reply r = b.get("/cardtest/photo/" + std::to_string(ann));
    ASSERT_EQ(r.status, 200) << r.body;
    for (const char* part :
         {"id=\"photo\"", "name=\"photo_file\"", "Use the camera", "Use my phone", ">AA</span>"})
        EXPECT_TRUE(has(r.body, part)) << part;
    EXPECT_FALSE(has(r.body, "Remove photo"));
    ASSERT_EQ(upload(ann, std::pair{"a.jpg", a_jpeg()}).status, 302);
    r = b.get("/cardtest/photo/" + std::to_string(ann));
    EXPECT_TRUE(has(r.body, "Remove photo"));
    EXPECT_TRUE(has(r.body, base(ann) + "/photo.jpg"));
}

TEST_F(PhotoCard, TheEmployeePageCarriesThePhotoSection) {
    const Reply r = b.get(base(ann));
    ASSERT_EQ(r.status, 200) << r.body.substr(0, 400);
    EXPECT_TRUE(has(r.body, "id=\"photo\""));
    EXPECT_TRUE(has(r.body, "Use my phone"));
    EXPECT_TRUE(has(r.body, "action=\"" + base(ann) + "/photo\""));
}

} // namespace
