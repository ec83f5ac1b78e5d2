#pragma once
class TID3v1
{
};
