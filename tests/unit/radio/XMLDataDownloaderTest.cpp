// The directory client: its addresses and their exact request lines, the two XML parsers, the
// refusal of document types, bounded replies, and WebDataDownloader's success and failure.
#include "ChannelTestKit.h"

#include "Classes/radio/RadioDataManager.h"
#include "Classes/radio/WebDataDownloader.h"
#include "Classes/radio/XMLDataDownloader.h"
#include "Platform/base/Localization.h"

namespace {

// Checks the directory client from both ends: the request lines a local HTTP server receives, and
// what the parsers make of literal replies. One recorder serves as delegate for the XML downloader
// and the plain web downloader and counts the callbacks of both in one counter, so a test can tell
// silence from a call that carries nil. Parser tests first get a downloader put into a mode, with
// the counter back at zero, and call the parser directly. Request tests run the loop until the
// transfer is over before they look at the server's list, the recorder or the alerts.
class DownloadRecorder : public XMLDataDownloaderDelegate, public DataDownloaderDelegate {
public:
  void completedXMLDataParsing_data(const std::optional<std::string> &m, const Value &d) override {
    calls++;
    mode = m;
    data = d;
  }
  void dataDownloadCompleted_withData(bool ok, const std::optional<Data> &d) override {
    calls++;
    success = ok;
    body = d;
  }
  // Counts both callbacks together. The other fields keep the values of the last call, so they say
  // something about a step only once this count shows that the step made a call.
  int calls = 0;
  std::optional<std::string> mode;
  Value data;
  bool success = false;
  std::optional<Data> body;
};

class XMLDataDownloaderTest : public ChannelFixture {
protected:
  // Gives a downloader ready for a direct parser call. The request made here serves only to set
  // the mode, so its failure has to be over, and its traces removed, before the test begins.
  Ref<XMLDataDownloader> downloader(const std::string &mode) {
    auto d = make<XMLDataDownloader>();
    d->setDataDelegate(recorder);
    d->makeUpSearchResult_withMode("", mode); // sets the mode; the empty address fails at once
    // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns
    // a value.
    EXPECT_TRUE(runUntil([&] { return d->downloader() == nullptr; }));
    AlertView::dismissAllForTesting();
    // Only the counter goes back to zero; mode and data still hold what an earlier round of a loop
    // left.
    recorder->calls = 0;
    return d;
  }
  static Data data(const std::string &s) { return Data(s.begin(), s.end()); }
  // GoogleTest builds a new fixture object for each test, so counts never carry over from one test
  // to the next.
  std::shared_ptr<DownloadRecorder> recorder = std::make_shared<DownloadRecorder>();
};

TEST_F(XMLDataDownloaderTest, EveryModeAsksItsPathWithTheQueryKeysInOrderAndEachValueEscaped) {
  const std::string k = ChannelPeers::kDeveloperKey;
  struct Case {
    std::string address, line;
  } cases[] = {
      {XMLDataDownloader::primaryGenreAddress(), "GET /genre/primary?k=" + k + "&f=xml"},
      {XMLDataDownloader::secondaryGenreAddressWithParentID("32"),
       "GET /genre/secondary?parentid=32&k=" + k + "&f=xml"},
      {XMLDataDownloader::genreStationsAddressWithGenre("R&B"),
       "GET /legacy/genresearch?genre=R%26B&k=" + k + "&f=xml"},
      {XMLDataDownloader::topStationsAddress(), "GET /legacy/Top500?k=" + k + "&f=xml&limit=100"},
      {XMLDataDownloader::stationSearchAddressWithText("jazz #1 café"),
       "GET /legacy/stationsearch?k=" + k + "&search=jazz%20%231%20caf%C3%A9"},
      {XMLDataDownloader::genreSearchAddressWithGenre("Drum & Bass"),
       "GET /legacy/genresearch?k=" + k + "&genre=Drum%20%26%20Bass"},
      {XMLDataDownloader::seedSearchAddressWithTerm("classic"),
       "GET /legacy/stationsearch?k=" + k + "&search=classic&limit=10"},
  };
  for (const Case &c : cases) {
    auto manager = make<RadioDataManager>();
    // The manager escapes the whole address once more; values escaped before stay as they are.
    manager->createShoutCastData_withMode(c.address, "selectShoutcast");
    // A null downloader marks the end of the transfer. The fatal form keeps back() from reading an
    // empty list, or the line of the case before.
    ASSERT_TRUE(runUntil([&] { return manager->xmlDownloader() == nullptr; })) << c.line;
    // The whole line is compared, so the order of the keys counts as well. "R&B" must arrive as
    // R%26B; escaping the percent sign again would give R%2526B.
    EXPECT_EQ(peers.http.requests().back().requestLine(), c.line);
  }
}

TEST_F(XMLDataDownloaderTest, StationRepliesGiveOneDictionaryPerStationWithTheBareTuneInAddress) {
  auto d = downloader("selectShoutcast");
  d->parseSearchResult(data(ChannelPeers::file("directory/genre_stations.xml")));
  // The parser calls its delegate before it returns, so no run of the loop is needed here.
  ASSERT_EQ(recorder->calls, 1);
  EXPECT_EQ(recorder->mode, "selectShoutcast");
  ASSERT_EQ(recorder->data.count(), 3u);
  // Comparing the whole dictionary also catches a surplus key. The address has neither id nor k;
  // the id is joined to it only when a play address is made.
  EXPECT_EQ(recorder->data.at(1), Value::dictionary({{"name", "Harpsichord Hours"},
                                                     {"id", "1002"},
                                                     {"genre", "Baroque"},
                                                     {"mt", "audio/aacp"},
                                                     {"url", peers.http.url("/sbin/tunein-station.pls")}}));
}

TEST_F(XMLDataDownloaderTest, AttributeTextIsCutAfterItsLastEqualsSignAndAMissingOneIsEmpty) {
  auto d = downloader("searchShoutcast");
  d->parseSearchResult(
      data("<list><station name=\"name=Rock=Jazz\" id=\"7\" genre=\"Rock\"/>"
           "<other name=\"x\"/><station name=\"Plain\" id=\"8\" genre=\"a=b\" mt=\"audio/mpeg\"/></list>"));
  ASSERT_EQ(recorder->data.count(), 2u);
  // "name=Rock=Jazz" has two equals signs and keeps only "Jazz"; "Plain" has none and stays whole.
  // The "other" element gives no entry, hence two.
  EXPECT_EQ(strings(recorder->data, "name"), (std::vector<std::string>{"Jazz", "Plain"}));
  // The first station has no mt attribute, and its key reads as an empty string, not as nil.
  EXPECT_EQ(recorder->data.at(0).get("mt"), Value(""));
  EXPECT_EQ(recorder->data.at(1).get("genre"), Value("b"));
}

TEST_F(XMLDataDownloaderTest, GenreRepliesReadDataGenrelistGenre) {
  struct Case {
    const char *body;
    int calls;
    std::vector<std::string> names; // empty with one call: nil data
  } cases[] = {
      {"<response><data><genrelist><genre name=\"Rock\" id=\"1\"/><genre name=\"Jazz\" "
       "id=\"2\"/></genrelist></data></response>",
       1,
       {"Rock", "Jazz"}},
      {"<response><data><genrelist/></data></response>", 0, {}},    // a "data" without genres: no call
      {"<response><statusCode>500</statusCode></response>", 1, {}}, // no "data": mode and nil
      {"not xml at all", 1, {}},
  };
  for (const Case &c : cases) {
    auto d = downloader("shoutcastDetail");
    d->parseListResult(data(c.body));
    EXPECT_EQ(recorder->calls, c.calls) << c.body;
    // With no call the recorder still holds the mode and the genres of the case before, so there
    // is nothing to compare.
    if (c.calls == 1) {
      EXPECT_EQ(recorder->mode, "shoutcastDetail") << c.body;
      EXPECT_EQ(strings(recorder->data, "name"), c.names) << c.body;
      // Nil, not an empty list, is what the delegate gets when there are no genres to hand over.
      EXPECT_EQ(recorder->data.isNil(), c.names.empty()) << c.body;
    }
  }
}

// Unlike the genre parser, which still reports its mode, the station parser passes nil for the
// mode too. Both bodies with a document type contain a complete station, so their nil comes from
// the refusal and not from a lack of stations.
TEST_F(XMLDataDownloaderTest, RepliesWithoutStationsOrWithDocumentTypesGiveNilForModeAndData) {
  const char *bodies[] = {
      "<stationlist><tunein base=\"/sbin/tunein-station.pls\"/></stationlist>",
      "garbage <<<",
      // Entities and external references have no place in a directory reply.
      "<?xml version=\"1.0\"?><!DOCTYPE s [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
      "<s><station name=\"&b;\" id=\"1\"/></s>",
      "<?xml version=\"1.0\"?><!DOCTYPE s SYSTEM \"file:///etc/passwd\"><s><station name=\"x\" "
      "id=\"1\"/></s>",
  };
  for (const char *body : bodies) {
    auto d = downloader("selectShoutcast");
    d->parseSearchResult(data(body));
    // From the second round on, mode and data are already nil, so this count is what proves that
    // the parser reported again.
    ASSERT_EQ(recorder->calls, 1) << body;
    EXPECT_FALSE(recorder->mode) << body;
    EXPECT_TRUE(recorder->data.isNil()) << body;
  }
}

TEST_F(XMLDataDownloaderTest, AFailedRequestShowsTheNoConnectionAlertAndTellsNobody) {
  peers.http.on("GET", "/genre/primary", [](const HttpRequestInfo &, HttpReply &r) {
    r.body = std::string(XMLDataDownloader::kMaxReplyBytes + 1, 'x'); // too long for a directory reply
  });
  auto d = make<XMLDataDownloader>();
  d->setDataDelegate(recorder);
  d->makeUpSearchResult_withMode(XMLDataDownloader::primaryGenreAddress(), "shoutcastGenre");
  ASSERT_TRUE(runUntil([&] { return d->downloader() == nullptr; }));
  // A count of zero proves something only after a late callback has had time to arrive.
  settle();
  EXPECT_EQ(recorder->calls, 0);
  ASSERT_TRUE(AlertView::topAlert());
  EXPECT_EQ(AlertView::topAlert()->message(),
            Localization::localizedString("ALERTVIEW_NO_INTERNET_CONNECTION_AVAILABLE_TITLE"));
}

TEST_F(XMLDataDownloaderTest, WebDownloadsDeliverAnyCompletedReplyAndSendNothingWithoutAConnection) {
  peers.http.on("GET", "/missing", [](const HttpRequestInfo &, HttpReply &r) {
    r.status = 404;
    r.body = "<html>not here</html>";
  });
  auto web = make<WebDataDownloader>();
  web->initWithURL_delegate(peers.http.url("/missing"), recorder);
  ASSERT_TRUE(web->startDownload());
  EXPECT_TRUE(Application::shared().isNetworkActivityIndicatorVisible());
  ASSERT_TRUE(runUntil([&] { return recorder->calls == 1; }));
  // Success means that a reply came in full; the 404 status doesn't turn it into a failure.
  EXPECT_TRUE(recorder->success);
  EXPECT_EQ(bytes(*recorder->body), "<html>not here</html>");
  EXPECT_FALSE(Application::shared().isNetworkActivityIndicatorVisible());

  // A refused connection fails.
  auto refused = make<WebDataDownloader>();
  refused->initWithURL_delegate("http://127.0.0.1:1/x", recorder);
  ASSERT_TRUE(refused->startDownload());
  // The recorder is shared with the first download, so the second callback brings the count to 2.
  ASSERT_TRUE(runUntil([&] { return recorder->calls == 2; }));
  EXPECT_FALSE(recorder->success);
  // The first download left its page here, so an empty body shows that the failure itself
  // delivered none.
  EXPECT_FALSE(recorder->body);

  Reachability::setOverride(NotReachable);
  // Taken before the attempt, so that an unchanged number afterwards shows nothing was sent.
  size_t requests = peers.http.requestCount();
  auto offline = make<WebDataDownloader>();
  offline->initWithURL_delegate(peers.http.url("/missing"), recorder);
  EXPECT_FALSE(offline->startDownload());
  settle();
  EXPECT_EQ(peers.http.requestCount(), requests);
  // Still 2: a download that never started doesn't report a failure to its delegate either; the
  // false return and the alert are the only signs.
  EXPECT_EQ(recorder->calls, 2);
  ASSERT_TRUE(AlertView::topAlert());
  EXPECT_EQ(AlertView::topAlert()->title(), "");
}

TEST_F(XMLDataDownloaderTest, TheDeveloperKeyIsAddedOnlyToTheTuneInRequest) {
  std::string play = XMLDataDownloader::tuneInPlayAddressWithStationID("1002");
  EXPECT_EQ(play, peers.http.url("/sbin/tunein-station.pls?id=1002"));
  EXPECT_EQ(XMLDataDownloader::tuneInRequestAddress(play), play + "&k=" + ChannelPeers::kDeveloperKey);
  // An address stored with a key (an earlier version's alarm) is fetched with this build's key.
  EXPECT_EQ(XMLDataDownloader::tuneInRequestAddress(play + "&k=OLDKEY"),
            play + "&k=" + ChannelPeers::kDeveloperKey);
  // The old key is replaced where it stands: k stays ahead of id, and the other parameter is kept.
  EXPECT_EQ(XMLDataDownloader::tuneInRequestAddress(peers.http.url("/sbin/tunein-station.pls?k=OLD&id=7")),
            peers.http.url("/sbin/tunein-station.pls?k=") + ChannelPeers::kDeveloperKey + "&id=7");
  // An address that isn't the directory's tune-in address comes back unchanged, without the key.
  EXPECT_EQ(XMLDataDownloader::tuneInRequestAddress("http://127.0.0.1:9/list.pls"),
            "http://127.0.0.1:9/list.pls");
}

} // namespace
