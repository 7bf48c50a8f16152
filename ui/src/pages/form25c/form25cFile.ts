/** The export's file name: form25c_all.csv, or form25c_<start|start>_to_<end|end>.csv. */
export function form25cFileName(startDate: string, endDate: string): string {
  if (!startDate && !endDate) return 'form25c_all.csv';
  return `form25c_${startDate || 'start'}_to_${endDate || 'end'}.csv`;
}
