/* Added to the linker's own script for velexe: the base relocations before
   the resources, so that the resource section ends the program and the
   packer rewrites it in place rather than appending a second one (which
   would leave every setup program carrying the launcher's resources twice). */
SECTIONS
{
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
}
INSERT BEFORE .rsrc;
