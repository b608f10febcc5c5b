#include "crawl/page_links.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace qm {
namespace {

std::string Describe(const std::vector<TPageLink>& links) {
  std::string out;
  for (const TPageLink& link : links) out += link.Address + " [" + link.Text + "]\n";
  return out;
}

TEST(ExtractPageLinks, Table) {
  const char* page = "http://example.com/dir/index.html";
  struct Row {
    const char* html;
    const char* expected;  // "address [text]" per line
  };
  const Row rows[] = {
      {"<a href=contact.html>Contact</a>", "http://example.com/dir/contact.html [Contact]\n"},
      {"<a href='/about'>关于 <b>我们</b></a><a href=\"../x?a=1&amp;b=2\">X</a>",
       "http://example.com/about [关于 我们]\nhttp://example.com/x?a=1&b=2 [X]\n"},
      {"<A HREF=\"//other.org/p\" title=\"联系方式\">\n  more\n  </A>",
       "http://other.org/p [more 联系方式]\n"},
      {"<a href=\"  /a\tb\n.html \"><img src=i.png alt=\"Kontakt\"></a>",
       "http://example.com/ab.html [Kontakt]\n"},
      {"<a href=\"news\\list.html\">News</a>", "http://example.com/dir/news/list.html [News]\n"},
      {"<a href=\"&#x2F;team&period;html\">T</a>", "http://example.com/team.html [T]\n"},
      // <base href>, itself relative, applies to links before it too; only the first counts.
      {"<a href=x.html>X</a><base href=\"/sub/\"><base href=\"http://wrong/\">",
       "http://example.com/sub/x.html [X]\n"},
      // A repeated reference keeps each link and its own text, also under a later base.
      {"<a href=x.html>A</a><a href=x.html>B</a><a href='x.html'>C</a><base href=/s/>",
       "http://example.com/s/x.html [A]\nhttp://example.com/s/x.html [B]\n"
       "http://example.com/s/x.html [C]\n"},
      {"<a href=//u:p@h.cn/>U</a><a href=x>X</a><a href=//u:p@h.cn/>V</a>",
       "http://example.com/dir/x [X]\n"},
      // A refresh sends the visitor on.
      {"<meta http-equiv=Refresh content=\"0; URL = 'cn/index.asp'\">",
       "http://example.com/dir/cn/index.asp []\n"},
      {"<meta http-equiv=\"refresh\" content=\"3;/next\"><meta http-equiv=refresh content=5>",
       "http://example.com/next []\n"},
      // Image maps and frames.
      {"<map><area href=\"/c\" alt=\"Contact\" title=\"Write\"></map>",
       "http://example.com/c [Contact Write]\n"},
      {"<frameset><frame src=\"top.html\"><frame src=\"main.html\"></frameset>",
       "http://example.com/dir/top.html []\nhttp://example.com/dir/main.html []\n"},
      // Same-page fragments, anchors without href, and links inside comments or scripts
      // are no links; other schemes come out as written for the caller to judge.
      {"<a href=\"#top\">Top</a><a name=x>X</a><!-- <a href=c.html>c</a> -->"
       "<script>var s = '<a href=d.html>d</a>';</script><a href=\"mailto:a@b.cn\">M</a>",
       "mailto:a@b.cn [M]\n"},
      // Unclosed and misnested tags as real pages have them.
      {"<table><tr><td><a href=a.html>A<td><a href=b.html>B</table>",
       "http://example.com/dir/a.html [A]\nhttp://example.com/dir/b.html [B]\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.html);
    EXPECT_EQ(Describe(ExtractPageLinks(row.html, page)), row.expected);
  }
}

TEST(ExtractPageLinks, UnclosedAnchorTextIsCutAtACharacter) {
  std::string html = "<a href=/a>";
  for (int i = 0; i < 1000; ++i) html += "联系 ";
  const std::vector<TPageLink> links = ExtractPageLinks(html, "http://example.com/");
  ASSERT_EQ(links.size(), 1u);
  EXPECT_LE(links[0].Text.size(), 256u);
  EXPECT_GE(links[0].Text.size(), 250u);
  EXPECT_TRUE(links[0].Text.ends_with("联") || links[0].Text.ends_with("系")) << links[0].Text;
}

TEST(ExtractPageLinks, MarkupAsBrowsersReadIt) {
  const char* page = "http://example.com/dir/index.html";
  struct Row {
    const char* html;
    const char* expected;
  };
  const Row rows[] = {
      // Comments end where browsers end them, abruptly too.
      {"<!--><a href=x>X</a><!---><a href=y>Y</a>",
       "http://example.com/dir/x [X]\nhttp://example.com/dir/y [Y]\n"},
      {"<!-- <a href=no> --!><a href=z>Z</a><!-- --!-> <a href=no> --><a href=w>W</a>",
       "http://example.com/dir/z [Z]\nhttp://example.com/dir/w [W]\n"},
      {"<!DOCTYPE html><?xml x=\"<a href=no>\"?><rt><rt></x></><a href=d>D</a>",
       "http://example.com/dir/d [D]\n"},
      // Quotes inside unquoted values, ">" inside quoted ones, the first of two attributes.
      {"<p a=x\"y><a href=q\"r title='a>b'>Q</a><a href=first HREF=second>F</a>",
       "http://example.com/dir/q\"r [Q a>b]\nhttp://example.com/dir/first [F]\n"},
      // Raw text and RCDATA hold no links, nor does a script's nested escape; noscript does.
      {"<script>document.write('<a href=s>')</script><style>a{}</style>"
       "<textarea><a href=t></textarea><title><a href=ti></title><xmp><a href=x></xmp>"
       "<noembed><a href=n></noembed><noframes><a href=nf></noframes>"
       "<iframe src=f><a href=i></iframe><noscript><a href=ns>NS</a></noscript>",
       "http://example.com/dir/f []\nhttp://example.com/dir/ns [NS]\n"},
      {"<script><!-- <script> </script> <a href=no> --></script><a href=yes>Yes</a>",
       "http://example.com/dir/yes [Yes]\n"},
      {"<a href=p>P</a><plaintext></plaintext><a href=no>", "http://example.com/dir/p [P]\n"},
      // Character references in addresses and text.
      {"<a href=\"/p?a=1&amp;b=2&copy=3&lt;\">&lt;Home&gt;&nbsp;&#20013;&#x6587;&amp</a>",
       "http://example.com/p?a=1&b=2&copy=3< [<Home>\xC2\xA0中文&]\n"},
      // A new <a> ends the one before; text after </a> belongs to no link.
      {"<a href=1>One<a href=2>Two</a>Tail",
       "http://example.com/dir/1 [One]\n"
       "http://example.com/dir/2 [Two]\n"},
      // Credentials in a link, or in the base every relative link takes, are never kept.
      {"<a href=\"http://user:pass@host/\">U</a><a href=\"//user@host/x\">V</a>"
       "<a href=\"http://host/@x\">W</a><a href=\"mailto:a@b.cn\">M</a>",
       "http://host/@x [W]\nmailto:a@b.cn [M]\n"},
      {"<base href=\"http://u:p@h/\"><a href=rel>R</a><a href=\"http://ok/\">O</a>",
       "http://ok/ [O]\n"},
      // A tag the page never closes is none.
      {"<a href=x>X</a><a href=\"y", "http://example.com/dir/x [X]\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.html);
    EXPECT_EQ(Describe(ExtractPageLinks(row.html, page)), row.expected);
  }
}

TEST(ExtractPageLinks, TextsAddressesAndNamesAtTheirEdges) {
  using namespace std::string_literals;
  const char* page = "http://example.com/dir/index.html";
  const std::string x254(254, 'x');
  struct Row {
    std::string html;
    std::string expected;
  };
  const Row rows[] = {
      // References to blanks are blanks.
      {"<a href=x>a&Tab;&#32; b&NewLine;</a><a href=y> &#9;c&#x20;</a>",
       "http://example.com/dir/x [a b]\nhttp://example.com/dir/y [c]\n"},
      // References that alternate, resolved against a base that comes after them.
      {"<a href=a>A</a><a href=b>B</a><a href=a>C</a><a href=b>D</a><base href=/s/>",
       "http://example.com/s/a [A]\nhttp://example.com/s/b [B]\nhttp://example.com/s/a [C]\n"
       "http://example.com/s/b [D]\n"},
      {"<a href=\"\t /a\\b\n.html \f\">T</a><a href=\" \t\">E</a>",
       "http://example.com/a/b.html [T]\n"},
      // Only the tags of links themselves count, however close a name comes.
      {"<a\0 href=n>N</a><abbr href=b>B</abbr><areas href=s><a href=y><imgs alt=J><img alt=I>Y</a>"s,
       "http://example.com/dir/y [IY]\n"},
      // A character that fits the cap stays whole; one that would cross it goes.
      {"<a href=c>" + x254 + "&eacute;z</a>", "http://example.com/dir/c [" + x254 + "\xC3\xA9]\n"},
      {"<a href=d>" + x254 + "x&eacute;z</a>", "http://example.com/dir/d [" + x254 + "x]\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.html);
    EXPECT_EQ(Describe(ExtractPageLinks(row.html, page)), row.expected);
  }
}

TEST(ExtractPageLinks, DeeplyNestedPageKeepsEveryLink) {
  std::string html = "<a href=/first>First</a>";
  for (int i = 0; i < 200000; ++i) html += "<div>";
  html += "<a href=/deep>Deep</a>";
  EXPECT_EQ(Describe(ExtractPageLinks(html, "http://example.com/")),
            "http://example.com/first [First]\nhttp://example.com/deep [Deep]\n");
}

TEST(ExtractPageLinks, HostilePageOfTinyTagsGivesItsLinks) {
  std::string html = "<a href=/a>A</a>";
  for (int i = 0; i < 500000; ++i) html += "<rt>";
  html += "<a href=/b>B</a>";
  for (int i = 0; i < 500000; ++i) html += "<rt>";
  html += "<a href=/c>C</a>";
  ASSERT_GT(html.size(), 4000000u);
  EXPECT_EQ(Describe(ExtractPageLinks(html, "http://example.com/")),
            "http://example.com/a [A]\nhttp://example.com/b [B]\n"
            "http://example.com/c [C]\n");
}

// About 4 MB of paragraphs, a link in each.
std::string PageOfManyLinks() {
  std::string html;
  for (int i = 0; html.size() < 4000000; ++i) {
    html += "<p>Some words about the page <a href=/p" + std::to_string(i) + ">Page</a></p>\n";
  }
  return html;
}

TEST(ExtractPageLinks, StopsAtItsLimits) {
  const std::string html = PageOfManyLinks();
  const std::vector<TPageLink> all =
      ExtractPageLinks(html, "http://example.com/", {.MaxLinks = 1000000});
  ASSERT_GT(all.size(), 40000u);
  const size_t linksIn64KiB = ExtractPageLinks(html.substr(0, 65536), "http://example.com/").size();

  TLinkScanLimits past;
  past.Deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_LE(ExtractPageLinks(html, "http://example.com/", past).size(), linksIn64KiB);

  std::atomic<bool> stop{true};
  EXPECT_LE(ExtractPageLinks(html, "http://example.com/", {.Stop = &stop}).size(), linksIn64KiB);
  stop = false;
  EXPECT_EQ(ExtractPageLinks(html, "http://example.com/", {.Stop = &stop}).size(), 20000u);

  const std::vector<TPageLink> capped =
      ExtractPageLinks(html, "http://example.com/", {.MaxLinks = 3});
  ASSERT_EQ(capped.size(), 3u);
  for (size_t i = 0; i < capped.size(); ++i) {
    EXPECT_EQ(capped[i].Address, all[i].Address);
    EXPECT_EQ(capped[i].Text, "Page");
  }
}

}  // namespace
}  // namespace qm
