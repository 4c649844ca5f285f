// The key that is given out, against the one that the openssl command finds.

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "tests/support/SyslogCapture.h"
#include "tests/unit/platform/PrivateRoot.h"
#include "webapi/platform/Cgi.h"

namespace {

class PublicKey : public PrivateRoot {
 protected:
  static constexpr char kFile[] = "etc/webapi/cipher.pem";

  static std::string OutputOf(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    for (int c = fgetc(pipe); c != EOF; c = fgetc(pipe)) {
      output += static_cast<char>(c);
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return output;
  }
  static void MakeKey(const std::string& kind) {
    Write(kFile, OutputOf("openssl genpkey -quiet -algorithm " + kind));
  }

  int Get(int size = sizeof text_) {
    SyslogCapture::Clear();
    return QeloCgiGetPublicKey(text_, size);
  }
  void ExpectNone(const std::string& reason) {
    EXPECT_EQ(Get(), -1);
    EXPECT_STREQ(text_, "");
    EXPECT_EQ(SyslogCapture::Count("no public key was given out: " + reason), 1) << reason;
  }

  char text_[4096] = "before";
};

TEST_F(PublicKey, IsThePrivateOnesOtherHalf) {
  MakeKey("RSA -pkeyopt rsa_keygen_bits:2048");
  ASSERT_EQ(Get(), 0);
  EXPECT_EQ(text_, OutputOf("openssl pkey -pubout -in '" + Path(kFile) + "'"));
  EXPECT_EQ(strstr(text_, "PRIVATE"), nullptr);
}

TEST_F(PublicKey, OfAHostWithoutAKeyIsNone) {
  ExpectNone("the private key is missing, or others may read or write it");
}

TEST_F(PublicKey, OfAFileThatOthersMayReadIsNone) {
  MakeKey("RSA -pkeyopt rsa_keygen_bits:2048");
  ASSERT_EQ(chmod(Path(kFile).c_str(), 0640), 0);
  ExpectNone("the private key is missing, or others may read or write it");
}

TEST_F(PublicKey, OfAKeyThatOpensNoEnvelopeIsNone) {
  for (const char* kind : {"RSA -pkeyopt rsa_keygen_bits:1024", "ED25519"}) {
    MakeKey(kind);
    ExpectNone("the private key is of no use");
  }
  Write(kFile, "-----BEGIN PRIVATE KEY-----\n");
  ExpectNone("the private key is of no use");
}

TEST_F(PublicKey, ThatDoesNotFitTheBufferIsNotCutShort) {
  MakeKey("RSA -pkeyopt rsa_keygen_bits:2048");
  EXPECT_EQ(Get(100), -1);
  EXPECT_STREQ(text_, "");
}

}  // namespace
