#pragma once
class TID3v2
{
};
