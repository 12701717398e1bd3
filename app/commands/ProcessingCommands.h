#pragma once
// "Centroid Parameters...": the driver's centroid settings of device 0 read, edited and written back.
class CLumo32View;

void AddProcessingCommands(CLumo32View& view);
