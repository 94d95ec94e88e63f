/*
 * Checks how a weight file is framed: the version line, then headers pairing an instance name with
 * a class name. Text made by the writer goes back through the reader, and hand-written text covers
 * odd spacing and absent versions.
 */
#include <gtest/gtest.h>

#include "network/WeightFile.h"

namespace vesk {
namespace {

TEST(WeightFileEnvelope, VersionLineAndLookup) {
  WeightWriter writer;
  writeWeightFileVersion(writer);
  writeSectionHeader(writer, "FullSynapse", "hidden1Synapse").put("3 1 2 3\n");
  EXPECT_EQ(writer.text(), "#VeskWeightFileVersion 243;\n\n#hidden1Synapse FullSynapse\n3 1 2 3\n");
  WeightReader reader(writer.text());
  EXPECT_EQ(readWeightFileVersion(reader), 243);
  ASSERT_TRUE(findSection(reader, "FullSynapse", "hidden1Synapse"));
  int32_t count = 0;
  ASSERT_TRUE(reader.readInt(count));
  EXPECT_EQ(count, 3);
  EXPECT_FALSE(findSection(reader, "FullSynapse", "outputSynapse"));
}

TEST(WeightFileEnvelope, FirstOccurrenceDecidesAndMissingVersionIs100) {
  const char* text =
      "#inputAxon TanhAxon 1 #inputAxon LaguarreAxon 2 #\tcontrol\r\nDynamicControl 5";
  WeightReader reader(text);
  EXPECT_EQ(readWeightFileVersion(reader), 100);
  // The lookup stops at the first inputAxon header, whose class is TanhAxon, so the later matching
  // pair is not accepted.
  EXPECT_FALSE(findSection(reader, "LaguarreAxon", "inputAxon"));
  EXPECT_TRUE(findSection(reader, "DynamicControl", "control"));
  WeightReader truncated("#VeskWeightFileVersion");
  EXPECT_EQ(readWeightFileVersion(truncated), 100);
  // Text ahead of the version header is passed over.
  WeightReader old("junk #VeskWeightFileVersion 123;");
  EXPECT_EQ(readWeightFileVersion(old), 123);
}

}  // namespace
}  // namespace vesk
