// What every section facade that has no manager answers from the operations
// all sections share; `answer` is its int32 answer (-1, or 0 for the general
// section). The document and the tree handed in stay untouched.
#pragma once

#include <cstdint>

#include <gtest/gtest.h>
#include <json/json.h>
#include <pugixml.hpp>

#include "support/RecordingObserver.h"

template <class ObserverInterface, class Facade, class Record>
void ExpectSharedAnswersWithoutManager(Facade& facade, Record& record, std::int32_t type,
                                       std::int32_t answer) {
  pugi::xml_document xml;
  pugi::xml_node node = xml.append_child("Root");
  Json::Value doc;
  RecordingObserver<ObserverInterface> observer;
  EXPECT_EQ(facade.GetConfigType(), type);
  EXPECT_EQ(facade.PacketXmlDoc(node), answer);
  EXPECT_EQ(facade.ResetConfig(), answer);
  EXPECT_EQ(facade.SetConfig(record), answer);
  EXPECT_EQ(facade.SetDefaultConfig(record), answer);
  EXPECT_EQ(facade.GetConfig(record), answer);
  EXPECT_EQ(facade.GetDefaultConfig(record), answer);
  EXPECT_EQ(facade.PacketJsonValue(doc), answer);
  EXPECT_EQ(facade.PacketJsonValue(doc, record), answer);
  EXPECT_FALSE(facade.RegisterObserver(&observer));
  EXPECT_FALSE(facade.UnregisterObserver(&observer));
  EXPECT_TRUE(doc.isNull());
  EXPECT_FALSE(node.first_child());
}
